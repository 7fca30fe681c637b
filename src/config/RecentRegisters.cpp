/*
 * Keeps the recent register paths in the settings, dropping empty entries on reading and cutting
 * the list to Count both ways.
 */
#include "config/RecentRegisters.h"

#include "app/Settings.h"

#include <QFileInfo>

namespace RecentRegisters {

QStringList list()
{
    QStringList paths = Settings::readList(Settings::RecentRegisters);
    paths.removeAll(QString());
    return paths.mid(0, Count);
}

void remember(const QStringList &paths)
{
    QStringList updated;
    for (const QString &path : paths) {
        if (!path.isEmpty() && QFileInfo(path).isFile() && !updated.contains(path))
            updated << path;
    }
    // Older entries follow without a file check, so one whose file is unreachable now stays
    // listed.
    for (const QString &path : list()) {
        if (!updated.contains(path))
            updated << path;
    }
    Settings::writeList(Settings::RecentRegisters, updated.mid(0, Count));
}

} // namespace RecentRegisters
