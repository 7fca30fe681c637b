#pragma once

#include "backup/RegisterBackup.h"

#include <QDate>
#include <QStringList>

#include <atomic>

// The day's automatic backup: at the first login of a day, into the program's backup
// folder, keeping the newest backup of each of the last `daily` days and of the last
// `weekly` weeks that have one (both counted over the automatic backups of the register:
// those of its name taken of it, not of another register of the same name).
namespace AutomaticBackup {

// The folder of the setting, else "Backup" in the program's data folder.
QString folder();

// Of these file names, the automatic backups of the register that the counts no longer
// keep. Other names are never among them.
QStringList expired(const QString &registerPath, const QStringList &fileNames, int daily, int weekly);

// True unless `folder` holds an automatic backup of the register taken on `day`: a file of
// its name that begins with `identity`, the register's salt (any, when empty).
bool due(const QString &registerPath, const QByteArray &identity, const QString &folder, const QDate &day);

struct Outcome {
    bool ran = false; // false: today's backup was there already (or none are kept)
    RegisterBackup::Result result;
    QStringList removed;
};

// Makes the folder, backs up when due and removes what the counts no longer keep. Stops
// between two steps once `stop` is set.
Outcome run(const QString &registerPath, const QString &connectString, const QString &folder, const QDateTime &now,
            int daily, int weekly, const AuditContext &who, const std::atomic_bool *stop = nullptr);

} // namespace AutomaticBackup
