// The tips file as the tip of the day window reads it: from a file, UTF-8 or GB18030.
#include "FuzzSupport.h"

#include "shell/frmTip.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

namespace {
QApplication *g_app = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::prepareEnvironment();
    g_app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::asFile(data, size, QStringLiteral("File.Kbr"));
    frmTip tip;
    if (!tip.LoadTips(path))
        std::abort(); // an existing file is always read
    const QString text = frmTip::decodeTips(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // A tip never carries a line end, and the tips never hold more text than the file.
    qsizetype total = 0;
    for (const QString &line : tip.tips()) {
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            std::abort();
        total += line.size();
    }
    if (total > text.size())
        std::abort();
    if (!tip.tips().isEmpty() && (tip.currentTip() < 1 || tip.currentTip() > tip.tips().size()))
        std::abort();
    return 0;
}
