// The metafile checks that stand before the converters, in this process: whatever they pass
// on, checked once more, comes back unchanged, and never grows.
#include "app/PictureLoader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void checkTwice(const QByteArray &data, QByteArray (*check)(const QByteArray &, QSize *))
{
    QSize size;
    const QByteArray checked = check(data, &size);
    if (checked.isEmpty())
        return;
    if (checked.size() > data.size())
        std::abort();
    if (size.isValid() && (size.width() > PictureLoader::MaxMetafileSide || size.height() > PictureLoader::MaxMetafileSide))
        std::abort();
    QSize again;
    if (check(checked, &again) != checked || again != size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    PictureLoader::metafileKind(bytes, QStringLiteral("x.wmf"));
    checkTwice(bytes, PictureLoader::checkedWmf);
    checkTwice(bytes, PictureLoader::checkedEmf);
    return 0;
}
