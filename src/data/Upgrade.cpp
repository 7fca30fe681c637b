#include "data/Upgrade.h"

#include "data/Audit.h"
#include "data/ConnectString.h"
#include "data/Guard.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/RegisterChanges.h"
#include "data/Schema.h"
#include "data/TextIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Upgrade {

namespace {

// Every table's rows in the order the earlier file holds them, by column name.
void copyRows(Database &fresh)
{
    const auto copy = [&fresh](const QString &table, const QStringList &columns) {
        QStringList quoted;
        for (const QString &column : columns)
            quoted << QLatin1Char('"') + column + QLatin1Char('"');
        const QString list = quoted.join(QStringLiteral(", "));
        fresh.exec(QStringLiteral(R"(INSERT INTO main."%1" (%2) SELECT %2 FROM earlier."%1" ORDER BY rowid)")
                       .arg(table, list));
    };
    copy(Schema::Catalog, {Schema::TypeName});
    copy(Schema::Detail, {Schema::ArchiveNo, Schema::FileName, Schema::Description, Schema::Notes, Schema::TypeName});
    copy(Schema::Config, {Schema::CompanyName, Schema::CompanyAddress, Schema::CompanyPhone, Schema::CompanyFax,
                          Schema::PersonInCharge, Schema::DesktopPicture});
    copy(Schema::User, {Schema::UserName, Schema::Password, Schema::Authority});
    // The tables of ours added later, when the old file has them: the same statements made
    // both, so their columns line up. The trail takes rows only with its writer open.
    const AuditTrailWrite trail;
    for (const QString &table : {Audit::Table, Schema::DocumentText, Schema::DocumentQueue}) {
        Statement present = fresh.prepare(
            QStringLiteral("SELECT 1 FROM earlier.sqlite_master WHERE type = 'table' AND name = ?"), {table});
        if (present.next())
            fresh.exec(QStringLiteral(R"(INSERT INTO main."%1" SELECT * FROM earlier."%1" ORDER BY rowid)").arg(table));
    }
}

void syncFolder(const QString &path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

void takeAccessOf(const QString &original, const QString &copy)
{
    struct stat status {};
    if (::stat(QFile::encodeName(original).constData(), &status) != 0)
        return;
    const QByteArray path = QFile::encodeName(copy);
    mode_t mode = status.st_mode & 07777;
    if (::chown(path.constData(), status.st_uid, status.st_gid) != 0
        && ::chown(path.constData(), uid_t(-1), status.st_gid) != 0) {
        // This account's own group then, which is given nothing the file's group had; the
        // mode still holds for the owner and the others.
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    }
    // After the owner: a change of owner takes the set-id bits away.
    ::chmod(path.constData(), mode);
}

void convert(const QString &named, const QString &databasePassword)
{
    // Through a link, the file it names is written anew in its own folder: the rename would
    // put a file in the link's place and leave the register itself as it was.
    const QString canonical = QFileInfo(named).canonicalFilePath();
    const QString path = canonical.isEmpty() ? named : canonical;
    const QString connect = ConnectString::make(databasePassword);
    Database earlier = Database::open(path, connect);
    // Nobody writes the old file until the new one stands in its place.
    Transaction holding(earlier);
    const qint64 revision = RegisterChanges::read(earlier);

    const QString temporary = path + QStringLiteral(".converting");
    QFile::remove(temporary); // what a broken run left
    try {
        Database fresh = Database::create(temporary, databasePassword);
        fresh.attach(QStringLiteral("earlier"), earlier, connect);
        // The old file is only read here; its write lock is held above.
        Transaction transaction(fresh, Transaction::Begin::Deferred);
        Schema::create(fresh);
        fresh.exec(QStringLiteral(R"(DELETE FROM main."Revision")"));
        copyRows(fresh);
        TextIndex::rebuild(fresh);
        DocumentIndex::rebuild(fresh);
        // The conversion counts as a write: windows that read the old file read again.
        fresh.prepare(QStringLiteral(R"(INSERT INTO main."Revision" VALUES (?))"))
            .bind(1, std::max<qint64>(revision, 0) + 1)
            .exec();
        transaction.commit();
        fresh.exec(QStringLiteral("DETACH DATABASE earlier"));
        fresh.close();
        takeAccessOf(path, temporary);
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            throw DatabaseError(DatabaseError::Kind::Io, QStringLiteral("cannot replace ") + path);
        syncFolder(path);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

} // namespace Upgrade
