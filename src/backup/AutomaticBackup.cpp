#include "backup/AutomaticBackup.h"

#include "app/Places.h"
#include "app/Settings.h"
#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace AutomaticBackup {

namespace {

using RegisterBackup::NameKind;

struct Taken {
    QString name;
    QDateTime when;
};

// The automatic backups of this register among the names, newest first.
QList<Taken> automaticOf(const QString &registerPath, const QStringList &fileNames)
{
    QList<Taken> taken;
    for (const QString &name : fileNames) {
        const QDateTime when = RegisterBackup::timeOfName(name, NameKind::Automatic);
        if (when.isValid() && RegisterBackup::fileName(registerPath, NameKind::Automatic, when) == name)
            taken.append({name, when});
    }
    std::sort(taken.begin(), taken.end(), [](const Taken &a, const Taken &b) { return a.when > b.when; });
    return taken;
}

// The newest of each of the first `count` periods that have one.
template <typename PeriodOf> void keepNewest(const QList<Taken> &taken, int count, PeriodOf period, QSet<QString> &kept)
{
    QSet<qint64> periods;
    for (const Taken &t : taken) {
        if (periods.size() >= count)
            break;
        const qint64 p = period(t.when.date());
        if (!periods.contains(p)) {
            periods.insert(p);
            kept.insert(t.name);
        }
    }
}

// The folder's files, less the automatic backups of another register: one of the same file
// name (in another folder) shares the names, never the salt. With no salt to tell, all. Only
// backups are looked into, through the engine's file layer (the folder may hold the register).
QStringList filesIn(const QString &folder, const QByteArray &identity)
{
    const QDir dir(folder);
    QStringList own;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        if (!identity.isEmpty() && RegisterBackup::timeOfName(name, NameKind::Automatic).isValid()
            && Database::identityOf(dir.filePath(name)) != identity)
            continue;
        own << name;
    }
    return own;
}

} // namespace

QString folder()
{
    const QString set = Settings::read(Settings::AutomaticBackupFolder).trimmed();
    return set.isEmpty() ? Places::userData() + QStringLiteral("/Backup") : set;
}

QStringList expired(const QString &registerPath, const QStringList &fileNames, int daily, int weekly)
{
    const QList<Taken> taken = automaticOf(registerPath, fileNames);
    QSet<QString> kept;
    keepNewest(taken, daily, [](const QDate &d) { return d.toJulianDay(); }, kept);
    keepNewest(taken, weekly, [](const QDate &d) {
        int year = 0;
        const int week = d.weekNumber(&year);
        return qint64(year) * 100 + week;
    }, kept);
    QStringList gone;
    for (const Taken &t : taken)
        if (!kept.contains(t.name))
            gone << t.name;
    return gone;
}

bool due(const QString &registerPath, const QByteArray &identity, const QString &folder, const QDate &day)
{
    for (const Taken &t : automaticOf(registerPath, filesIn(folder, identity)))
        if (t.when.date() == day)
            return false;
    return true;
}

Outcome run(const QString &registerPath, const QString &connectString, const QString &folder, const QDateTime &now,
            int daily, int weekly, const AuditContext &who, const std::atomic_bool *stop)
{
    Outcome outcome;
    if (daily <= 0 && weekly <= 0)
        return outcome;
    if (!QDir().mkpath(folder)) {
        outcome.ran = true;
        outcome.result.stage = RegisterBackup::Stage::Target;
        outcome.result.reason = RegisterBackup::Reason::NoPermission;
        outcome.result.path = folder;
        return outcome;
    }
    // Every backup of the register begins with its salt: read as it stands, not opened.
    const QByteArray identity = Database::identityOf(registerPath);
    if (!due(registerPath, identity, folder, now.date()))
        return outcome;
    outcome.ran = true;
    outcome.result = RegisterBackup::backup(registerPath, connectString, folder, NameKind::Automatic, now, who,
                                            [stop](qint64, qint64) { return !stop || !*stop; });
    if (!outcome.result.ok())
        return outcome;
    // Backups dated after today (the clock was ahead when they were taken) count once their
    // day has come: until then they push out neither today's nor those before it.
    QStringList names;
    for (const QString &name : filesIn(folder, identity)) {
        const QDateTime when = RegisterBackup::timeOfName(name, NameKind::Automatic);
        if (!when.isValid() || when.date() <= now.date())
            names << name;
    }
    for (const QString &name : expired(registerPath, names, daily, weekly))
        if (QFile::remove(QDir(folder).filePath(name)))
            outcome.removed << name;
    return outcome;
}

} // namespace AutomaticBackup
