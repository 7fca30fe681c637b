#include "data/Schema.h"

#include "data/Database.h"

namespace Schema {

void create(Database &db)
{
    db.exec(QStringLiteral(R"sql(
CREATE TABLE "Catalog" (
  "Name" TEXT COLLATE UNOCASE NOT NULL UNIQUE
);
CREATE TABLE "Detail" (
  "档案号" TEXT COLLATE UNOCASE NOT NULL UNIQUE CHECK (length(trim("档案号")) > 0),
  "文件名" TEXT COLLATE UNOCASE NOT NULL DEFAULT '',
  "文件说明" TEXT COLLATE UNOCASE NOT NULL DEFAULT '',
  "参考说明" TEXT COLLATE UNOCASE NOT NULL DEFAULT '',
  "Name" TEXT COLLATE UNOCASE NOT NULL
    REFERENCES "Catalog" ("Name") DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX "DetailByType" ON "Detail" ("Name");
CREATE TABLE "Config" (
  "公司名称" TEXT COLLATE UNOCASE,
  "公司地址" TEXT COLLATE UNOCASE,
  "公司电话" TEXT COLLATE UNOCASE,
  "公司传真" TEXT COLLATE UNOCASE,
  "负责人" TEXT COLLATE UNOCASE,
  "桌面图片路径" TEXT COLLATE UNOCASE
);
CREATE TABLE "User" (
  "UID" TEXT COLLATE UNOCASE UNIQUE,
  "PWD" TEXT,
  "权限" TEXT COLLATE UNOCASE
);
)sql"));
}

void createRegister(const QString &path, const QString &databasePassword, const QString &userName,
                    const QString &storedPassword)
{
    Database db = Database::create(path, databasePassword);
    Transaction transaction(db);
    create(db);
    db.exec(QStringLiteral(R"(INSERT INTO "Config" VALUES ('', '', '', '', '', ''))"));
    db.prepare(QStringLiteral(R"(INSERT INTO "User" ("UID", "PWD", "权限") VALUES (?, ?, ?))"),
               {userName, storedPassword, QStringLiteral("超级权限")})
        .exec();
    transaction.commit();
}

} // namespace Schema
