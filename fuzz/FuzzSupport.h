#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

// What every fuzz target needs before its first input: no display, no real settings,
// and a private folder for the input files, removed at exit.
namespace FuzzSupport {

// In memory where the system offers it: the tips window saves its setting, with a sync,
// at every opening.
inline QTemporaryDir &scratch()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/dossiva-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/dossiva-fuzz-XXXXXX"));
    return dir;
}

inline void prepareEnvironment()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "*=false", 1);
    QDir().mkpath(scratch().filePath(QStringLiteral("config")));
    setenv("XDG_CONFIG_HOME", QFile::encodeName(scratch().filePath(QStringLiteral("config"))).constData(), 1);
}

// The input as a file, as the program would meet it on disk.
inline QString asFile(const uint8_t *data, size_t size, const QString &name)
{
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

} // namespace FuzzSupport
