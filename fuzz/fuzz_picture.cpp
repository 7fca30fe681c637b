// The one picture loader, given a file as the company picture or a record's picture would be.
// The name ends in .wmf, so that a metafile without its placeable header is tried as well;
// the raster readers go by content.
//
// Metafiles are converted in a child process, where a fault only costs the picture. To see
// such faults anyway, each child writes its sanitizer report to a folder of its own, and a
// report found there after an input counts as that input's crash.
#include "FuzzSupport.h"

#include "app/PictureLoader.h"

#include <QDir>
#include <QGuiApplication>

#include <sanitizer/common_interface_defs.h>

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QGuiApplication *g_app = nullptr;
QByteArray g_reports;

void childReportsToFile()
{
    __sanitizer_set_report_path(g_reports.constData());
}

void failOnChildReport()
{
    const QDir folder(QFile::decodeName(g_reports).section(QLatin1Char('/'), 0, -2));
    const QStringList found = folder.entryList(QDir::Files);
    if (found.isEmpty())
        return;
    for (const QString &name : found) {
        QFile report(folder.filePath(name));
        if (report.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "converter child: %s\n", report.readAll().constData());
    }
    std::abort();
}

} // namespace

// The child sets its fault signals back to their defaults, so that it dies at once; here the
// sanitizer keeps them, to write its report first.
extern "C" const char *__asan_default_options()
{
    return "allow_user_segv_handler=0:handle_abort=1:handle_sigill=1";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::prepareEnvironment();
    const QString folder = FuzzSupport::scratch().filePath(QStringLiteral("child-reports"));
    QDir().mkpath(folder);
    g_reports = QFile::encodeName(folder + QStringLiteral("/report"));
    pthread_atfork(nullptr, nullptr, childReportsToFile);
    g_app = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::asFile(data, size, QStringLiteral("input.wmf"));
    const QImage image = PictureLoader::load(path);
    if (!image.isNull() && (image.width() > PictureLoader::MaxSide || image.height() > PictureLoader::MaxSide))
        std::abort();
    failOnChildReport();
    return 0;
}
