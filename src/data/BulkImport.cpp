#include "data/BulkImport.h"

#include "data/Database.h"

namespace BulkImport {

Existing readExisting(Database &db)
{
    Existing existing;
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT "档案号" FROM "Detail")"));
        while (statement.next())
            existing.numbers.insert(statement.text(0).toCaseFolded());
    }
    Statement statement = db.prepare(QStringLiteral(R"(SELECT "Name" FROM "Catalog")"));
    while (statement.next()) {
        const QString name = statement.text(0);
        existing.types.insert(name.toCaseFolded(), name);
    }
    return existing;
}

Outcome write(Database &db, const Batch &batch, const Progress &progress)
{
    Transaction transaction(db);
    {
        Statement type = db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES (?))"));
        for (const QString &name : batch.newTypes) {
            type.bind(1, name);
            type.exec();
            type.reset();
        }
    }
    if (batch.nextRecord) {
        Statement insert = db.prepare(QStringLiteral(
            R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"));
        Records::Record record;
        qint64 written = 0;
        while (batch.nextRecord(record)) {
            insert.bindAll({record.number, record.fileName, record.description, record.notes, record.type});
            insert.exec();
            insert.reset();
            if (++written % 2000 == 0 && progress && !progress(written))
                return Outcome::Cancelled;
        }
        if (progress && !progress(written))
            return Outcome::Cancelled;
    }
    if (batch.config)
        ConfigTable::replaceIn(db, *batch.config);
    for (const UserRow &user : batch.users)
        UserTable::insert(db, user);
    transaction.commit();
    return Outcome::Done;
}

} // namespace BulkImport
