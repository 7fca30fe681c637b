#include "backup/RegisterBackup.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/ServerAddress.h"
#include "data/Upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace RegisterBackup {

namespace {

// Pages copied between two looks at the progress and the cancel button.
constexpr int StepPages = 4096;
constexpr auto Stamp = "yyyyMMdd-HHmmss";

Result failure(Stage stage, Reason reason, const QString &detail, const QString &path = QString())
{
    Result result;
    result.stage = stage;
    result.reason = reason;
    result.detail = detail;
    result.path = path;
    return result;
}

// The engine's online backup copies a file; a server's register is its administrator's.
Result onServer(const QString &address)
{
    return failure(Stage::Source, Reason::OnServer, QString(), address);
}

Reason reasonOf(const DatabaseError &error)
{
    using Kind = DatabaseError::Kind;
    switch (error.kind()) {
    case Kind::Missing:
    case Kind::NotAFile:
        return Reason::Missing;
    case Kind::WrongPassword:
        return Reason::WrongPassword;
    case Kind::NotARegister:
    case Kind::Foreign: // objects not the register's own
        return Reason::NotARegister;
    case Kind::Busy:
        return Reason::Busy;
    case Kind::ReadOnly:
        return Reason::NoPermission;
    case Kind::Io:
        return error.detail().contains(QLatin1String("full")) ? Reason::DiskFull : Reason::Io;
    default:
        return Reason::Other;
    }
}

Reason reasonOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Reason::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return Reason::NoPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Reason::DiskFull;
    default:
        return Reason::Io;
    }
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 countOf(Database &db, const QString &sql)
{
    Statement statement = db.prepare(sql);
    return statement.next() ? statement.text(0).toLongLong() : 0;
}

Counts countsOf(Database &db)
{
    return {countOf(db, QStringLiteral(R"(SELECT count(*) FROM "Catalog")")),
            countOf(db, QStringLiteral(R"(SELECT count(*) FROM "Detail")")),
            countOf(db, QStringLiteral(R"(SELECT count(*) FROM "User")"))};
}

QString integrityOf(Database &db)
{
    Statement statement = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    return statement.next() ? statement.text(0) : QStringLiteral("no answer");
}

// Whoever writes a backup under its scratch name holds a lock on the file's first byte (the
// engine's own locks lie far beyond it) until the backup has its own name: a scratch file
// nobody holds was left by a run that died. Locks of the open file itself, so that two
// backups of one process tell each other apart and closing another descriptor of the file
// keeps them. 0, or the errno.
int lockFirstByte(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool heldByAnother(int error)
{
    return error == EAGAIN || error == EACCES;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file of ours under a scratch name: removed again (with a journal the engine may have
// left beside it) unless kept, once it is ours; a file of that name we did not make stays.
class Scratch {
public:
    explicit Scratch(QString path) : m_path(std::move(path)) {}
    ~Scratch()
    {
        if (m_owned && !m_kept)
            remove();
        if (m_lock >= 0)
            ::close(m_lock);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    // What a killed run of ours left under the name.
    void reclaim() { remove(); }
    void own() { m_owned = true; }
    void keep() { m_kept = true; }
    const QString &path() const { return m_path; }

    // Marks the file ours as long as this lives (see lockFirstByte). False when another
    // took it away as left behind meanwhile: it is not ours then. Where the file system
    // has no such locks, nobody can take it away either.
    bool hold()
    {
        const QByteArray name = QFile::encodeName(m_path);
        m_lock = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct stat held {};
        struct stat named {};
        const int locked = m_lock < 0 ? errno : lockFirstByte(m_lock, F_WRLCK);
        if (m_lock < 0 || heldByAnother(locked) || ::fstat(m_lock, &held) != 0 || held.st_nlink == 0
            || ::lstat(name.constData(), &named) != 0 || !sameFile(held, named)) {
            m_owned = false;
            return false;
        }
        return true;
    }

private:
    void remove()
    {
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }
    QString m_path;
    bool m_owned = false;
    bool m_kept = false;
    int m_lock = -1;
};

// Takes away the scratch files in `folder` that backups of this register would name and
// nobody holds (with their journals): what backups killed half-way left. Anything else of
// the folder stays, a scratch file that cannot be looked into too.
void removeLeftScratch(const QString &folder, const QString &registerPath, const QString &scratchSuffix)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QLatin1Char('*') + scratchSuffix}, QDir::Files | QDir::Hidden)) {
        const QString backupName = name.chopped(scratchSuffix.size());
        bool ours = false;
        for (NameKind kind : {NameKind::Backup, NameKind::Automatic}) {
            const QDateTime time = timeOfName(backupName, kind);
            ours = ours || (time.isValid() && fileName(registerPath, kind, time) == backupName);
        }
        if (!ours)
            continue;
        const QString path = dir.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        if (lockFirstByte(fd, F_RDLCK) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::lstat(encoded.constData(), &named) == 0 && sameFile(opened, named)) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-journal"));
        }
        ::close(fd);
    }
}

// The file's bytes on the medium before anything names it; 0 or the errno.
int flushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// A rename reaches the medium with its folder.
void flushFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Renames without ever replacing a file of that name; 0 or the errno.
int renameNew(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot refuse for us.
    if (QFileInfo::exists(to))
        return EEXIST;
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

// Whether a copy of `bytes` cannot fit: the file system has not the room, or the process
// may not write a file that large. The engine tells a full disk apart, not a size limit.
bool noRoomFor(const QString &folder, qint64 bytes)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < bytes)
        return true;
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && qint64(limit.rlim_cur) < bytes;
}

enum class Copied { Done, Cancelled, Failed };

struct CopyOutcome {
    Copied copied = Copied::Done;
    Stage stage = Stage::None;
    Reason reason = Reason::None;
    QString detail;
};

// The engine's backup from `source` (in a read transaction, so that nobody changes it
// between two steps) into `target`, a few thousand pages at a time.
CopyOutcome copyPages(Database &source, Database &target, const Progress &progress)
{
    CopyOutcome outcome;
    sqlite3_backup *backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!backup)
        return {Copied::Failed, Stage::Target, Reason::Other, QString::fromUtf8(sqlite3_errmsg(target.handle()))};
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, StepPages);
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            break;
        const qint64 total = sqlite3_backup_pagecount(backup);
        const qint64 done = total - sqlite3_backup_remaining(backup);
        if (progress && !progress(done, total)) {
            outcome.copied = Copied::Cancelled;
            break;
        }
        if (rc == SQLITE_DONE)
            break;
    }
    const int errnoOfTarget = sqlite3_system_errno(target.handle());
    const QString message = QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_backup_finish(backup);
    if (outcome.copied == Copied::Cancelled || rc == SQLITE_DONE)
        return outcome;

    outcome.copied = Copied::Failed;
    outcome.detail = message;
    // Damage and locks are the source's, the rest the file being written.
    struct Meaning {
        int code;
        Stage stage;
        Reason reason;
    };
    static constexpr Meaning Meanings[] = {
        {SQLITE_CORRUPT, Stage::Source, Reason::Damaged},  {SQLITE_NOTADB, Stage::Source, Reason::Damaged},
        {SQLITE_BUSY, Stage::Source, Reason::Busy},        {SQLITE_LOCKED, Stage::Source, Reason::Busy},
        {SQLITE_FULL, Stage::Target, Reason::DiskFull},    {SQLITE_READONLY, Stage::Target, Reason::NoPermission},
        {SQLITE_PERM, Stage::Target, Reason::NoPermission}, {SQLITE_CANTOPEN, Stage::Target, Reason::Missing},
    };
    outcome.stage = Stage::Target;
    outcome.reason = Reason::Other;
    for (const Meaning &meaning : Meanings)
        if ((rc & 0xff) == meaning.code) {
            outcome.stage = meaning.stage;
            outcome.reason = meaning.reason;
        }
    if ((rc & 0xff) == SQLITE_IOERR) {
        outcome.reason = errnoOfTarget ? reasonOfErrno(errnoOfTarget) : Reason::Io;
        if (errnoOfTarget)
            outcome.detail += QStringLiteral(": ") + errnoText(errnoOfTarget);
    }
    return outcome;
}

// Copies the open `source` into a new file under the scratch name keyed from
// `connectString` with `salt` (empty: a fresh identity), leaving it flushed to the medium.
std::optional<Result> copyInto(Database &source, Scratch &scratch, const QString &connectString,
                               const QByteArray &salt, const Progress &progress, bool held = false)
{
    const QString &path = scratch.path();
    try {
        Database target = Database::createCopyTarget(path, connectString, salt, source.pageSize());
        scratch.own();
        if (held && !scratch.hold())
            return failure(Stage::Target, Reason::Other, QStringLiteral("the scratch file was taken away"));
        const CopyOutcome outcome = copyPages(source, target, progress);
        if (outcome.copied == Copied::Cancelled)
            return failure(Stage::Cancelled, Reason::None, QString());
        if (outcome.copied == Copied::Failed) {
            const qint64 needed = qint64(source.pageSize()) * countOf(source, QStringLiteral("PRAGMA page_count"));
            if (outcome.stage == Stage::Target && outcome.reason == Reason::Io
                && noRoomFor(QFileInfo(path).path(), needed))
                return failure(Stage::Target, Reason::DiskFull, outcome.detail);
            return failure(outcome.stage, outcome.reason, outcome.detail);
        }
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Io && !QFileInfo(QFileInfo(path).path()).isDir())
            return failure(Stage::Target, Reason::Missing, error.detail());
        return failure(Stage::Target, reasonOf(error), error.detail());
    }
    if (const int error = flushFile(path))
        return failure(Stage::Target, reasonOfErrno(error), errnoText(error));
    return std::nullopt;
}

// The checks of verify() on a copy just written: a failure is the copy's.
std::optional<Result> verifyCopy(const QString &path, const QString &connectString, const Counts &expected,
                                 const Progress &progress)
{
    if (!QFileInfo(QFileInfo(path).path()).isDir())
        return failure(Stage::Target, Reason::Missing, QStringLiteral("the folder is gone"));
    Result checked = verify(path, connectString, progress);
    if (checked.stage == Stage::Cancelled)
        return checked;
    if (!checked.ok()) {
        checked.stage = checked.reason == Reason::Missing ? Stage::Target : Stage::Copy;
        return checked;
    }
    if (!(checked.counts == expected))
        return failure(Stage::Copy, Reason::CountsDiffer,
                       QStringLiteral("%1/%2/%3 instead of %4/%5/%6")
                           .arg(checked.counts.types)
                           .arg(checked.counts.records)
                           .arg(checked.counts.operators)
                           .arg(expected.types)
                           .arg(expected.records)
                           .arg(expected.operators));
    return std::nullopt;
}

Audit::Values countValues(const Counts &counts)
{
    return {{QStringLiteral("档案类型数"), QString::number(counts.types)},
            {QStringLiteral("档案数"), QString::number(counts.records)},
            {QStringLiteral("操作员数"), QString::number(counts.operators)}};
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A name of that kind for `when` not yet taken in `folder` (neither the name nor its
// scratch name), trying the following seconds.
QString freeName(const QString &folder, const QString &registerPath, NameKind kind, const QDateTime &when,
                 const QString &scratchSuffix)
{
    const QDir dir(folder);
    QString path;
    for (int second = 0; second < 3600; ++second) {
        path = dir.filePath(fileName(registerPath, kind, when.addSecs(second)));
        if (!QFileInfo::exists(path) && !QFileInfo::exists(path + scratchSuffix))
            break;
    }
    return path;
}

bool linkUnsupported(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV || error == EMLINK
           || error == ENOSYS;
}

// Keeps the register in place under `kept`: a second name for the file, or where the file
// system has none, a copy (through the engine while we hold it, else byte for byte, as
// nobody can open it). A journal an unopenable register left goes with it: it belongs to
// that file and would be played into the copy that takes the name.
std::optional<Result> keep(std::optional<Database> &current, const QString &registerPath, const QString &kept,
                           const QString &connectString)
{
    const QByteArray from = QFile::encodeName(registerPath);
    const QByteArray to = QFile::encodeName(kept);
    if (::link(from.constData(), to.constData()) != 0) {
        const int error = errno;
        if (!linkUnsupported(error))
            return failure(Stage::Register, reasonOfErrno(error), QStringLiteral("keeping it: ") + errnoText(error));
        Scratch copy(kept + QStringLiteral(".tmp"));
        if (current) {
            if (std::optional<Result> failed =
                    copyInto(*current, copy, connectString, current->identity(), Progress())) {
                failed->stage = Stage::Register;
                return failed;
            }
        } else if (copy.own(), !QFile::copy(registerPath, copy.path())) {
            return failure(Stage::Register, Reason::Io, QStringLiteral("keeping it: cannot copy"));
        } else if (const int flushed = flushFile(copy.path())) {
            return failure(Stage::Register, reasonOfErrno(flushed), errnoText(flushed));
        }
        if (const int renamed = renameNew(copy.path(), kept))
            return failure(Stage::Register, reasonOfErrno(renamed), errnoText(renamed));
        copy.keep();
    }
    const QString journal = registerPath + QStringLiteral("-journal");
    if (!current && QFileInfo::exists(journal))
        QFile::rename(journal, kept + QStringLiteral("-journal"));
    return std::nullopt;
}

} // namespace

QString registerFileOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    return info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
}

QString fileName(const QString &registerPath, NameKind kind, const QDateTime &when)
{
    const QFileInfo info(registerPath);
    QString base = info.completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("File");
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const char *kindPart = kind == NameKind::Automatic ? "-auto" : kind == NameKind::Replaced ? "-replaced" : "";
    return base + QLatin1String(kindPart) + QLatin1Char('-') + when.toString(QLatin1String(Stamp)) + suffix;
}

QDateTime timeOfName(const QString &name, NameKind kind)
{
    const char *kindPart = kind == NameKind::Automatic ? "-auto" : kind == NameKind::Replaced ? "-replaced" : "";
    static const QRegularExpression backup(QStringLiteral(R"((?<!-auto|-replaced)-(\d{8}-\d{6})(\.[^.]*)?$)"));
    const QRegularExpression pattern =
        kind == NameKind::Backup ? backup
                                 : QRegularExpression(QRegularExpression::escape(QLatin1String(kindPart))
                                                      + QStringLiteral(R"(-(\d{8}-\d{6})(\.[^.]*)?$)"));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(name).fileName());
    if (!match.hasMatch())
        return {};
    return QDateTime::fromString(match.captured(1), QLatin1String(Stamp));
}

Result verify(const QString &file, const QString &connectString, const Progress &progress)
{
    if (ServerAddress::isServer(file))
        return onServer(file);
    if (!QFileInfo(file).isFile())
        return failure(Stage::Source, Reason::Missing, QStringLiteral("no file"), file);
    Result result;
    result.path = file;
    bool opened = false;
    try {
        Database db = Database::open(file, connectString);
        opened = true;
        // The check looks pages up again and again: decrypt each once (32 MB at most).
        db.exec(QStringLiteral("PRAGMA cache_size = -32768"));
        if (progress && !progress(0, 0))
            return failure(Stage::Cancelled, Reason::None, QString(), file);
        const QString integrity = integrityOf(db);
        if (integrity != QLatin1String("ok"))
            return failure(Stage::Source, Reason::Damaged, integrity.section(QLatin1Char('\n'), 0, 0), file);
        result.counts = countsOf(db);
    } catch (const DatabaseError &error) {
        // Once it opened, a page the engine cannot read is damage, not another kind of file.
        Reason reason = reasonOf(error);
        if (opened && (reason == Reason::NotARegister || reason == Reason::WrongPassword))
            reason = Reason::Damaged;
        return failure(Stage::Source, reason, error.detail(), file);
    }
    for (NameKind kind : {NameKind::Backup, NameKind::Automatic, NameKind::Replaced}) {
        result.taken = timeOfName(file, kind);
        if (result.taken.isValid())
            break;
    }
    if (!result.taken.isValid())
        result.taken = QFileInfo(file).lastModified();
    return result;
}

Result backup(const QString &registerPath, const QString &connectString, const QString &folder, NameKind kind,
              const QDateTime &when, const AuditContext &who, const Progress &progress)
{
    if (ServerAddress::isServer(registerPath))
        return onServer(registerPath);
    if (!QFileInfo(folder).isDir())
        return failure(Stage::Target, Reason::Missing, QStringLiteral("no folder"),
                       QDir(folder).filePath(fileName(registerPath, kind, when)));
    const QString scratchSuffix = QStringLiteral(".tmp");
    removeLeftScratch(folder, registerPath, scratchSuffix);
    const QString finalPath = freeName(folder, registerPath, kind, when, scratchSuffix);

    std::optional<Database> source;
    Counts counts;
    try {
        source.emplace(Database::open(registerPath, connectString));
        source->setAuditContext(who);
        // One snapshot from the counts to the last page: others read on and wait to write.
        source->exec(QStringLiteral("BEGIN"));
        counts = countsOf(*source);
    } catch (const DatabaseError &error) {
        return failure(Stage::Source, reasonOf(error), error.detail(), registerPath);
    }

    Scratch scratch(finalPath + scratchSuffix);
    if (std::optional<Result> failed =
            copyInto(*source, scratch, connectString, source->identity(), progress, true)) {
        failed->path = finalPath;
        return *failed;
    }
    try {
        source->exec(QStringLiteral("COMMIT"));
    } catch (const DatabaseError &error) {
        return failure(Stage::Source, reasonOf(error), error.detail(), registerPath);
    }

    if (std::optional<Result> failed = verifyCopy(scratch.path(), connectString, counts, progress)) {
        failed->path = finalPath;
        return *failed;
    }
    if (const int error = renameNew(scratch.path(), finalPath))
        return failure(Stage::Target, reasonOfErrno(error), errnoText(error), finalPath);
    scratch.keep();
    flushFolder(folder);

    Result result;
    result.path = finalPath;
    result.counts = counts;
    result.taken = when;
    // The backup stands whatever happens to its line in the trail.
    try {
        Transaction transaction(*source);
        Audit::Values after{{QStringLiteral("备份文件"), nativePath(finalPath)}};
        after += countValues(counts);
        Audit::record(*source, {Audit::Kind::Backup, nativePath(finalPath), QString(), Audit::encode(after)});
        transaction.commit();
    } catch (const DatabaseError &error) {
        result.detail = QStringLiteral("not in the audit trail: ") + error.detail();
    }
    return result;
}

Result restore(const QString &backupPath, const QString &named, const QString &connectString,
               const QDateTime &when, const AuditContext &who, const Progress &progress)
{
    if (ServerAddress::isServer(named) || ServerAddress::isServer(backupPath))
        return onServer(ServerAddress::isServer(named) ? named : backupPath);
    const QString registerPath = registerFileOf(named);
    // Nothing is touched before the backup proves sound.
    const Result checked = verify(backupPath, connectString, progress);
    if (!checked.ok())
        return checked;

    const QString folder = QFileInfo(registerPath).absolutePath();
    if (!QFileInfo(folder).isDir())
        return failure(Stage::Target, Reason::Missing, QStringLiteral("no folder"), registerPath);
    if (QFileInfo::exists(registerPath) && !QFileInfo(registerPath).isFile())
        return failure(Stage::Register, Reason::Missing, QStringLiteral("not a file"), registerPath);

    // One restore of the register at a time, from whichever computer; a holder that died
    // gives the lock up after a while (no restore lasts that long).
    const QString hidden = QDir(folder).filePath(QLatin1Char('.') + QFileInfo(registerPath).fileName());
    QLockFile restoring(hidden + QStringLiteral(".restore.lock"));
    restoring.setStaleLockTime(10 * 60 * 1000);
    if (!restoring.tryLock(0)) {
        if (restoring.error() == QLockFile::LockFailedError)
            return failure(Stage::Register, Reason::Busy, QStringLiteral("another restore runs"), registerPath);
        return failure(Stage::Target, Reason::NoPermission,
                       QStringLiteral("cannot create ") + restoring.fileName(), registerPath);
    }

    // The copy with an identity of its own, so that every instance can tell it from the
    // register it replaces. A fixed name: what a killed restore left is taken back here.
    Scratch scratch(hidden + QStringLiteral(".restore.tmp"));
    scratch.reclaim();
    try {
        Database source = Database::open(backupPath, connectString);
        source.exec(QStringLiteral("BEGIN"));
        if (std::optional<Result> failed = copyInto(source, scratch, connectString, QByteArray(), progress)) {
            failed->path = registerPath;
            return *failed;
        }
    } catch (const DatabaseError &error) {
        return failure(Stage::Source, reasonOf(error), error.detail(), backupPath);
    }
    if (std::optional<Result> failed = verifyCopy(scratch.path(), connectString, checked.counts, progress)) {
        failed->path = registerPath;
        return *failed;
    }

    // The register in place, held exclusively from here to the rename: nobody is halfway
    // through a write when it goes, and whoever waits for it then finds it replaced.
    std::optional<Database> current;
    std::optional<Counts> before;
    if (QFileInfo::exists(registerPath)) {
        try {
            current.emplace(Database::open(registerPath, connectString));
            current->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            before = countsOf(*current);
        } catch (const DatabaseError &error) {
            // A register nobody can open (the reason to restore, often) needs no lock.
            if (error.kind() == DatabaseError::Kind::Busy)
                return failure(Stage::Register, Reason::Busy, error.detail(), registerPath);
            current.reset();
        }
    }
    const QString kept = QFileInfo::exists(registerPath)
                             ? freeName(folder, registerPath, NameKind::Replaced, when, QString())
                             : QString();

    try {
        Database copy = Database::open(scratch.path(), connectString);
        copy.setAuditContext(who);
        Transaction transaction(copy);
        Audit::Values was = before ? countValues(*before) : Audit::Values{};
        if (!kept.isEmpty())
            was.append({QStringLiteral("原数据库保存为"), nativePath(kept)});
        Audit::Values now{{QStringLiteral("备份文件"), nativePath(backupPath)},
                          {QStringLiteral("备份时间"), checked.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
        now += countValues(checked.counts);
        Audit::record(copy, {Audit::Kind::Restore, nativePath(backupPath), Audit::encode(was), Audit::encode(now)});
        transaction.commit();
    } catch (const DatabaseError &error) {
        return failure(Stage::Target, reasonOf(error), error.detail(), registerPath);
    }
    if (QFileInfo::exists(registerPath))
        Upgrade::takeAccessOf(registerPath, scratch.path());
    if (const int error = flushFile(scratch.path()))
        return failure(Stage::Target, reasonOfErrno(error), errnoText(error), registerPath);

    const QByteArray registerName = QFile::encodeName(registerPath);
    if (!kept.isEmpty()) {
        if (std::optional<Result> failed = keep(current, registerPath, kept, connectString)) {
            failed->path = registerPath;
            return *failed;
        }
    }
    if (::rename(QFile::encodeName(scratch.path()).constData(), registerName.constData()) != 0) {
        const int error = errno;
        if (!kept.isEmpty())
            QFile::remove(kept);
        return failure(Stage::Register, reasonOfErrno(error), errnoText(error), registerPath);
    }
    scratch.keep();
    flushFolder(folder);
    current.reset();

    Result result = checked;
    result.path = registerPath;
    result.kept = kept;
    return result;
}

} // namespace RegisterBackup
