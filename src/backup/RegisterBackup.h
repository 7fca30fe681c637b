#pragma once

#include "data/AuditContext.h"

#include <QDateTime>
#include <QString>

#include <functional>

// Backups of the register: copied through the engine's online backup from one snapshot
// while other instances keep working, keyed as the register (the same password opens it),
// written under a temporary name and given their own only once they verify. A restore
// puts a verified copy beside the register and renames it over it, so that the register
// is replaced whole or not at all; the register it replaces is kept beside it.
// No widgets here: the windows and dossiva-db both use it. A register on a database server
// is backed up by the server's own tools; each function here refuses one (Reason::OnServer).
namespace RegisterBackup {

struct Counts {
    qint64 types = 0;
    qint64 records = 0;
    qint64 operators = 0;
    bool operator==(const Counts &) const = default;
};

// Which file a failure happened to.
enum class Stage {
    None,      // done
    Source,    // the register backed up, the file verified, the backup restored from
    Target,    // the folder and file being written
    Copy,      // the copy written does not verify
    Register,  // restore: the register in place could not be kept and replaced
    Cancelled, // the operator stopped it; nothing was left behind
};

enum class Reason {
    None,
    Missing,       // no such file or folder
    Busy,          // another instance holds the register too long
    NoPermission,  // cannot be read or written
    WrongPassword, // does not open with the database password
    NotARegister,  // opens, but is not a Dossiva register
    Damaged,       // the engine's integrity check fails
    CountsDiffer,  // the copy holds other numbers of types, records or operators
    OnServer,      // a register on a database server: the server's own tools back it up
    DiskFull,      // no room left (or over the size a file may have)
    Io,            // the medium failed
    Other,
};

struct Result {
    Stage stage = Stage::None;
    Reason reason = Reason::None;
    QString detail; // the engine's or the system's words, for the tool and the log
    QString path;   // the backup written, the file verified, the register restored
    QString kept;   // restore: where the register that was replaced is kept
    Counts counts;  // of the backup
    QDateTime taken; // when the backup was taken, as its name says (else its file time)
    bool ok() const { return stage == Stage::None; }
};

// Called between steps with pages copied and pages in all; a total of 0 is a step of
// unknown length (the check). Giving false stops the work (cancelled).
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Names: "File-20261222-153045.Mdb" after the register "File.Mdb"; automatic backups
// "File-auto-20261222-153045.Mdb"; a register replaced by a restore
// "File-replaced-20261222-153045.Mdb".
enum class NameKind { Backup, Automatic, Replaced };
QString fileName(const QString &registerPath, NameKind kind, const QDateTime &when);
// The time a name of that kind carries; invalid when the name is not of that kind.
QDateTime timeOfName(const QString &fileName, NameKind kind);

// Backs the register up into `folder` under fileName(Backup or Automatic) for `when`
// (a later second when that name is taken). On success the backup is recorded in the
// register's audit trail, acting as `who`.
Result backup(const QString &registerPath, const QString &connectString, const QString &folder, NameKind kind,
              const QDateTime &when, const AuditContext &who, const Progress &progress = {});

// Opens the file with the key, runs the engine's integrity check and counts its types,
// records and operators.
Result verify(const QString &file, const QString &connectString, const Progress &progress = {});

// The register file a path names: through a link, the file the link leads to. A restore
// replaces that file in its own folder and keeps the one it replaces there; the link stays.
QString registerFileOf(const QString &path);

// Replaces the register by a copy of the backup once the backup and the copy verify. The
// register in place (if any) is kept beside it as fileName(Replaced, when). The restore is
// recorded in the restored register's audit trail, acting as `who`.
Result restore(const QString &backupPath, const QString &registerPath, const QString &connectString,
               const QDateTime &when, const AuditContext &who, const Progress &progress = {});

} // namespace RegisterBackup
