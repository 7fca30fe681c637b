/*
 * Derives folder paths from the folder the executable stands in. Whether share/dossiva exists
 * beside that folder decides between two layouts, and the check is made afresh at each call, so an
 * override set through setExecutableFolder() takes effect at once. prepareUserData() has to run
 * before anything is written under userData(), since the path functions create nothing.
 */
#include "app/Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Places {

namespace {

QString &executableFolderOverride()
{
    static QString folder;
    return folder;
}

QString executableFolder()
{
    const QString &set = executableFolderOverride();
    return set.isEmpty() ? QCoreApplication::applicationDirPath() : set;
}

// <prefix>/share/dossiva, or empty when the executable does not stand in <prefix>/bin.
QString installedFiles()
{
    // cleanPath() folds the dots as text, without following links: /usr/bin gives
    // /usr/share/dossiva.
    const QString share = QDir::cleanPath(executableFolder() + QStringLiteral("/../share/dossiva"));
    return QFileInfo(share).isDir() ? share : QString();
}

QString prefix()
{
    return QDir::cleanPath(executableFolder() + QStringLiteral("/.."));
}

} // namespace

bool installed()
{
    return !installedFiles().isEmpty();
}

QString programFiles()
{
    const QString share = installedFiles();
    return share.isEmpty() ? executableFolder() : share;
}

QString userData()
{
    if (!installed())
        return executableFolder();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Dossiva");
}

QString fileFolder()
{
    return userData() + QStringLiteral("/File");
}

QString helpers()
{
    return installed() ? prefix() + QStringLiteral("/libexec/dossiva") : executableFolder();
}

QString appFolder()
{
    QString folder = installed() ? programFiles() : QDir::currentPath();
    // currentPath() ends in a separator only at a root, so one is added just where it is lacking.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool prepareUserData()
{
    if (!installed())
        return true;
    // The top folder is closed to others before Data and File are made inside it.
    const QString top = userData();
    // The register and the documents are the user's own: nobody else may look in.
    if (!QDir().mkpath(top) ||
        !QFile::setPermissions(top, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    return QDir().mkpath(top + QStringLiteral("/Data")) && QDir().mkpath(fileFolder());
}

void setExecutableFolder(const QString &folder)
{
    executableFolderOverride() = folder;
}

} // namespace Places
