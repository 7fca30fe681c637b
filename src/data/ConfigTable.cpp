/*
 * Reads and replaces the company information. replaceIn reads the old row, deletes all rows,
 * inserts the new one and records both in the audit trail; replace wraps that in a transaction.
 */
#include "data/ConfigTable.h"

#include "data/Audit.h"
#include "data/Database.h"

namespace ConfigTable {

std::optional<ConfigRow> readFirst(Database &db)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT * FROM "Config" LIMIT 1)"));
    // The column count is known before a row is fetched, so a table too narrow is refused even
    // when empty.
    if (statement.columnCount() < 6)
        throw DatabaseError(DatabaseError::Kind::NotARegister,
                            QStringLiteral("Config has fewer than six columns"));
    if (!statement.next())
        return std::nullopt;
    return ConfigRow{statement.text(0), statement.text(1), statement.text(2),
                     statement.text(3), statement.text(4), statement.text(5)};
}

namespace {

QString companyValues(const ConfigRow &row)
{
    return Audit::encode({{QStringLiteral("公司名称"), row.companyName},
                          {QStringLiteral("公司地址"), row.address},
                          {QStringLiteral("公司电话"), row.phone},
                          {QStringLiteral("公司传真"), row.fax},
                          {QStringLiteral("负责人"), row.personInCharge},
                          {QStringLiteral("桌面图片路径"), row.desktopPicture}});
}

} // namespace

void replace(Database &db, const ConfigRow &row)
{
    // If replaceIn throws, the destructor rolls back. Transactions do not nest: a caller that
    // already holds one uses replaceIn.
    Transaction transaction(db);
    replaceIn(db, row);
    transaction.commit();
}

void replaceIn(Database &db, const ConfigRow &row)
{
    // Read before the DELETE, or the audit entry would have no old values.
    const std::optional<ConfigRow> before = readFirst(db);
    db.exec(QStringLiteral(R"(DELETE FROM "Config")"));
    // The columns are named here in another order than readFirst reads them; the values must
    // follow this list.
    db.prepare(QStringLiteral(R"(INSERT INTO "Config" ("公司名称", "公司电话", "公司传真", "负责人", "公司地址", "桌面图片路径") VALUES (?, ?, ?, ?, ?, ?))"),
               {row.companyName, row.phone, row.fax, row.personInCharge, row.address, row.desktopPicture})
        .exec();
    Audit::record(db, {Audit::Kind::Company, QStringLiteral("公司信息"), before ? companyValues(*before) : QString(),
                       companyValues(row)});
}

} // namespace ConfigTable
