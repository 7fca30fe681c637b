/*
 * Puts generated output at a path by one of two routes, chosen by what stat finds there: special
 * files are opened and written directly, the rest goes through a save file that replaces the
 * target on commit. The register is ruled out before either opens anything.
 */
#include "exchange/OutputFile.h"

#include "data/ServerAddress.h"
#include "exchange/Sheet.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace OutputFile {

namespace {

// False for an empty path, a server or a register that cannot be found; stat follows links on both
// sides.
bool sameFile(const struct stat &target, const QString &registerPath)
{
    struct stat own {};
    return !registerPath.isEmpty() && !ServerAddress::isServer(registerPath)
           && stat(QFile::encodeName(registerPath).constData(), &own) == 0 && own.st_dev == target.st_dev
           && own.st_ino == target.st_ino;
}

QString cannotWrite(const QString &path)
{
    return QStringLiteral("不能写入文件：%1").arg(path);
}

} // namespace

bool isRegister(const QString &path, const QString &registerPath)
{
    struct stat target {};
    return stat(QFile::encodeName(path).constData(), &target) == 0 && sameFile(target, registerPath);
}

bool isRegister(int descriptor, const QString &registerPath)
{
    struct stat target {};
    return fstat(descriptor, &target) == 0 && sameFile(target, registerPath);
}

void write(const QString &path, const QString &registerPath, const std::function<void(QIODevice &)> &fill)
{
    struct stat target {};
    const bool exists = stat(QFile::encodeName(path).constData(), &target) == 0;
    if (exists && sameFile(target, registerPath))
        throw ExchangeError(cannotWrite(path) + QStringLiteral("\n\n这是正在使用的数据库文件。"));
    // A directory is left to the save file, whose open refuses it.
    if (exists && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) {
        // A finished file renamed over a FIFO or a device would take its place.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw ExchangeError(cannotWrite(path));
        fill(out);
        // Unbuffered, so a failed write already shows here and not only when the file closes.
        if (out.error() != QFileDevice::NoError)
            throw ExchangeError(cannotWrite(path));
        return;
    }
    // The save file follows a link to the file it names and keeps the link.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw ExchangeError(cannotWrite(path));
    fill(out);
    // Also fails if an earlier write did, so fill need not report write errors itself.
    if (!out.commit())
        throw ExchangeError(cannotWrite(path));
}

} // namespace OutputFile
