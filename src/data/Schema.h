#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "data/Database.h"

// The register's four tables, and the tables of its own it keeps beside them. Column order
// is fixed: several readers go by position.
namespace Schema {

inline const QString Catalog = QStringLiteral("Catalog");
inline const QString Detail = QStringLiteral("Detail");
inline const QString Config = QStringLiteral("Config");
inline const QString User = QStringLiteral("User");
// Beside the four: the documents' text and the queue of files to read.
inline const QString DocumentText = QStringLiteral("DocumentText");
inline const QString DocumentQueue = QStringLiteral("DocumentQueue");

// The count of the writes to Catalog and Detail: one row, one number. Registers made
// before it keep none.
inline const QString Revision = QStringLiteral("Revision");

// Detail, in insert order.
inline const QString ArchiveNo = QStringLiteral("档案号");
inline const QString FileName = QStringLiteral("文件名");
inline const QString Description = QStringLiteral("文件说明");
inline const QString Notes = QStringLiteral("参考说明");
inline const QString TypeName = QStringLiteral("Name"); // also Catalog's only column

// Config, by position.
inline const QString CompanyName = QStringLiteral("公司名称");
inline const QString CompanyAddress = QStringLiteral("公司地址");
inline const QString CompanyPhone = QStringLiteral("公司电话");
inline const QString CompanyFax = QStringLiteral("公司传真");
inline const QString PersonInCharge = QStringLiteral("负责人");
inline const QString DesktopPicture = QStringLiteral("桌面图片路径");

// User, by position.
inline const QString UserName = QStringLiteral("UID");
inline const QString Password = QStringLiteral("PWD");
inline const QString Authority = QStringLiteral("权限");

// One object of the register's own: a table, an index or a virtual table, with the
// statement that creates it. The file may hold exactly these and whatever the engine makes
// for them (the indexes of UNIQUE columns, a virtual table's own tables), with the same
// statement texts; the engine may run our statements on these tables and no others.
struct Object {
    QString name;
    QString sql;
    // A register made before the object was added may lack it (all of it, never a part).
    bool optional = false;
    // Rows it starts with, written wherever it is made.
    QString seed;
};

// Every object, in creation order. A new table or index of the register goes here and
// nowhere else: creation, the check at every open and what statements may touch follow.
// No full-text tables: this engine's full-text module trusts the contents of its own tables,
// and crafted contents crash it at MATCH, which no check of the object list can see. The
// search index (TextIndex) is an ordinary table of ours, read by our own strict decoder and
// never trusted: every record it names is checked with the Like.
const QList<Object> &objects();

// The functions and pragmas our statements (and the engine's own statements on our virtual
// tables) call; any other is refused.
const QStringList &functions();
const QStringList &pragmas();

// Creates the objects in an empty file. The engine keeps what it can of the rules:
// unique archive numbers, type names and user names (Unicode letter case ignored), and a
// record's type existing, checked at commit so a rename may update either table first.
void create(Database &db);

// A new register file: the schema, one empty Config row and one account of authority
// "超级权限" with the given stored password form. Refuses an existing file. (Tests make
// registers of the earlier page size too.)
void createRegister(const QString &path, const QString &databasePassword, const QString &userName,
                    const QString &storedPassword, int pageSize = Database::PageSize);

} // namespace Schema
