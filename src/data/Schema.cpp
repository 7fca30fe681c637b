#include "data/Schema.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/PinyinIndex.h"
#include "data/TextIndex.h"

namespace Schema {

const QList<Object> &objects()
{
    static const QList<Object> list{
        {Catalog, QStringLiteral(R"sql(CREATE TABLE "Catalog" (
  "Name" TEXT COLLATE UNOCASE NOT NULL UNIQUE
))sql")},
        {Detail, QStringLiteral(R"sql(CREATE TABLE "Detail" (
  "档案号" TEXT COLLATE UNOCASE NOT NULL UNIQUE CHECK (length(trim("档案号")) > 0),
  "文件名" TEXT COLLATE UNOCASE NOT NULL DEFAULT '',
  "文件说明" TEXT COLLATE UNOCASE NOT NULL DEFAULT '',
  "参考说明" TEXT COLLATE UNOCASE NOT NULL DEFAULT '',
  "Name" TEXT COLLATE UNOCASE NOT NULL
    REFERENCES "Catalog" ("Name") DEFERRABLE INITIALLY DEFERRED
))sql")},
        {QStringLiteral("DetailByType"), QStringLiteral(R"sql(CREATE INDEX "DetailByType" ON "Detail" ("Name"))sql")},
        {Config, QStringLiteral(R"sql(CREATE TABLE "Config" (
  "公司名称" TEXT COLLATE UNOCASE,
  "公司地址" TEXT COLLATE UNOCASE,
  "公司电话" TEXT COLLATE UNOCASE,
  "公司传真" TEXT COLLATE UNOCASE,
  "负责人" TEXT COLLATE UNOCASE,
  "桌面图片路径" TEXT COLLATE UNOCASE
))sql")},
        {User, QStringLiteral(R"sql(CREATE TABLE "User" (
  "UID" TEXT COLLATE UNOCASE UNIQUE,
  "PWD" TEXT,
  "权限" TEXT COLLATE UNOCASE
))sql")},
        // Added later: an older register has no trail, and is written without one.
        {Audit::Table, Audit::createStatement(), true},
        // The documents' text by page and the queue of files to read, keyed by the archive
        // number as Detail compares it: the cascade takes a record's text and queue entry
        // along with the record, whoever deletes it. An older register lacks them: nothing
        // is queued or read in it until dossiva-db upgrade adds them. A queued file is read
        // by a reader of the system account and computer that queued it, with its rights.
        {DocumentText, QStringLiteral(R"sql(CREATE TABLE "DocumentText" (
  "Record" TEXT COLLATE UNOCASE NOT NULL
    REFERENCES "Detail" ("档案号") ON DELETE CASCADE ON UPDATE CASCADE,
  "Page" INTEGER NOT NULL,
  "Text" TEXT NOT NULL,
  PRIMARY KEY ("Record", "Page")
))sql"),
         true},
        {DocumentQueue, QStringLiteral(R"sql(CREATE TABLE "DocumentQueue" (
  "Record" TEXT COLLATE UNOCASE NOT NULL UNIQUE
    REFERENCES "Detail" ("档案号") ON DELETE CASCADE ON UPDATE CASCADE,
  "File" TEXT NOT NULL,
  "QueuedBy" TEXT NOT NULL,
  "QueuedOn" TEXT NOT NULL,
  "Status" TEXT NOT NULL DEFAULT 'waiting',
  "Reason" TEXT NOT NULL DEFAULT '',
  "Tries" INTEGER NOT NULL DEFAULT 0,
  "Claimer" TEXT NOT NULL DEFAULT '',
  "ClaimedAt" INTEGER NOT NULL DEFAULT 0
))sql"),
         true},
        {QStringLiteral("DocumentQueueByStatus"),
         QStringLiteral(R"sql(CREATE INDEX "DocumentQueueByStatus" ON "DocumentQueue" ("Status"))sql"), true},
        {Revision, QStringLiteral(R"sql(CREATE TABLE "Revision" (
  "Number" INTEGER NOT NULL
))sql"), true, QStringLiteral(R"sql(INSERT INTO "Revision" VALUES (0))sql")},
        // Added later: an older register is searched without it.
        {TextIndex::Table, TextIndex::createStatement(), true},
        // Added later: the documents' text of an older register is searched without it.
        {DocumentIndex::Table, DocumentIndex::createStatement(), true},
        // Added later: Latin letters are matched by pinyin over every record without it.
        {PinyinIndex::Table, PinyinIndex::createStatement(), true},
    };
    return list;
}

const QStringList &functions()
{
    static const QStringList list{QStringLiteral("like"), QStringLiteral("count"), QStringLiteral("length"),
                                  QStringLiteral("trim"), QStringLiteral("max"), QStringLiteral("min"),
                                  QStringLiteral("coalesce"), QStringLiteral("pinyin"),
                                  // One character found in each letter case.
                                  QStringLiteral("holds")};
    return list;
}

const QStringList &pragmas()
{
    static const QStringList list{QStringLiteral("foreign_keys"), QStringLiteral("synchronous"),
                                  QStringLiteral("journal_mode"), QStringLiteral("table_info"),
                                  QStringLiteral("user_version"), QStringLiteral("page_size"),
                                  // Backups: the copy's page size and check, a cache for the check.
                                  QStringLiteral("cipher_page_size"), QStringLiteral("page_count"),
                                  QStringLiteral("integrity_check"), QStringLiteral("cache_size")};
    return list;
}

void create(Database &db)
{
    for (const Object &object : objects()) {
        db.exec(object.sql);
        if (!object.seed.isEmpty())
            db.exec(object.seed);
    }
    PinyinIndex::mark(db);
}

void createRegister(const QString &path, const QString &databasePassword, const QString &userName,
                    const QString &storedPassword, int pageSize)
{
    Database db = Database::create(path, databasePassword, pageSize);
    try {
        Transaction transaction(db);
        create(db);
        db.exec(QStringLiteral(R"(INSERT INTO "Config" VALUES ('', '', '', '', '', ''))"));
        db.prepare(QStringLiteral(R"(INSERT INTO "User" ("UID", "PWD", "权限") VALUES (?, ?, ?))"),
                   {userName, storedPassword, QStringLiteral("超级权限")})
            .exec();
        transaction.commit();
    } catch (const DatabaseError &) {
        // The file is this call's own: create() refuses one that was there.
        db.removeFile();
        throw;
    }
}

} // namespace Schema
