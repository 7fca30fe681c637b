#include "data/BulkImport.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/RegisterChanges.h"
#include "data/TextIndex.h"
#include "documents/DocumentStore.h"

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
    qint64 written = 0;
    {
        Statement type = db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES (?))"));
        for (const QString &name : batch.newTypes) {
            type.bind(1, name);
            type.exec();
            type.reset();
        }
    }
    if (batch.nextRecord) {
        // Only a register keeping the text index is asked for its last row: a server keeps
        // none, and its lowest level may read no more of a record than its number and type.
        const bool indexed = TextIndex::kept(db);
        const qint64 lastBefore = indexed ? TextIndex::lastRow(db) : -1;
        Statement insert = db.prepare(QStringLiteral(
            R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"));
        // The files of the records are read later; queued with them.
        DocumentStore::NewRecords documents(db);
        Records::Record record;
        while (batch.nextRecord(record)) {
            insert.bindAll({record.number, record.fileName, record.description, record.notes, record.type});
            insert.exec();
            insert.reset();
            documents.add(record.number, record.fileName);
            if (++written % 2000 == 0 && progress && !progress(written))
                return Outcome::Cancelled;
        }
        if (progress && !progress(written))
            return Outcome::Cancelled;
        if (indexed)
            TextIndex::addRecordsAfter(db, lastBefore);
    }
    if (batch.config)
        ConfigTable::replaceIn(db, *batch.config);
    for (const UserRow &user : batch.users)
        UserTable::insert(db, user);
    // One row for the whole import; the company information and each operator have theirs.
    Audit::record(db, {Audit::Kind::Import,
                       QStringLiteral("%1 个档案类型、%2 条档案").arg(batch.newTypes.size()).arg(written), QString(),
                       Audit::encode({{QStringLiteral("新档案类型数"), QString::number(batch.newTypes.size())},
                                      {QStringLiteral("档案数"), QString::number(written)},
                                      {QStringLiteral("操作员数"), QString::number(batch.users.size())}})});
    // Counted as a write, not noted as one of this instance: a window open on the register
    // reads it all again.
    RegisterChanges::count(db);
    transaction.commit();
    return Outcome::Done;
}

} // namespace BulkImport
