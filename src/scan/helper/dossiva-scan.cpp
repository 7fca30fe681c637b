// The scanning helper: one SANE session per run, so that a backend that crashes, hangs
// or leaves its threads in a bad state never takes the program with it.
//   dossiva-scan --list            one "name<TAB>description" line a device, the name
//                                  percent-encoded (it may hold any character)
//   dossiva-scan --scan DEVICE     "progress N" lines, then one of
//                                  "scanned W H" followed by W*H*4 bytes (0xffRRGGBB),
//                                  "nodevice", "cancelled", "failed DETAIL"
#include "scan/Scanner.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

void handOn(const Scanner::Result &result)
{
    switch (result.outcome) {
    case Scanner::Outcome::Scanned: {
        const QImage image = result.image.convertToFormat(QImage::Format_RGB32);
        std::printf("scanned %d %d\n", image.width(), image.height());
        for (int y = 0; y < image.height(); ++y)
            std::fwrite(image.constScanLine(y), 4, size_t(image.width()), stdout);
        break;
    }
    case Scanner::Outcome::NoDevice:
        std::printf("nodevice\n");
        break;
    case Scanner::Outcome::Cancelled:
        std::printf("cancelled\n");
        break;
    case Scanner::Outcome::Failed:
        std::printf("failed %s\n", result.detail.simplified().toUtf8().constData());
        break;
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        const std::atomic<bool> stop{false};
        for (const Scanner::Device &device : makeSaneScanner()->devices(stop)) {
            std::printf("%s\t%s\n", device.name.toUtf8().toPercentEncoding().constData(),
                        device.description.simplified().toUtf8().constData());
        }
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "--scan") != 0) {
        std::fprintf(stderr, "usage: dossiva-scan --list | --scan DEVICE\n");
        return 2;
    }
    // The result goes out before the device is closed; the program ends this process
    // when closing takes too long.
    const std::atomic<bool> stop{false};
    makeSaneScanner(&handOn)->scan(
        QString::fromUtf8(argv[2]),
        [](int percent) {
            std::printf("progress %d\n", percent);
            std::fflush(stdout);
        },
        stop);
    return 0;
}
