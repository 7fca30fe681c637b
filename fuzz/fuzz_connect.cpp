// The connect string as it comes from the settings file.
#include "data/ConnectString.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString password = ConnectString::password(text);
    if (password.size() > text.size())
        std::abort();
    // Whatever the password holds, the string made from it gives it back whole.
    if (ConnectString::password(ConnectString::make(text)) != text)
        std::abort();
    return 0;
}
