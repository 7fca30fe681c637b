#include "data/Repository.h"

#include "data/Database.h"
#include "data/Schema.h"

#include <QHash>

#include <sqlite3.h>

namespace Repository {

namespace {

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

} // namespace

QStringList searchableFields()
{
    return {Schema::ArchiveNo, Schema::FileName, Schema::Description, Schema::Notes};
}

TreeQuery treeQuery(const Search &search)
{
    TreeQuery query;
    query.typesSql = QStringLiteral(R"(SELECT "Name" FROM "Catalog")");
    // One pass over Detail in the engine's order: far cheaper than a lookup per type, and
    // the records of each type keep the order a query of that type alone returns.
    query.recordsSql = QStringLiteral(R"(SELECT "Name", "档案号" FROM "Detail")");
    QStringList conditions;
    if (!search.text.isEmpty()) {
        // Only known column names reach the statement text; the search text is bound.
        const QStringList known = searchableFields();
        for (const QString &field : known) {
            if (search.fields.contains(field))
                conditions << quoted(field) + QStringLiteral(R"( LIKE ?1 ESCAPE '\')");
        }
    }
    if (!conditions.isEmpty()) {
        query.recordsSql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" OR "));
        query.values << TextMatch::containsPattern(search.text);
    }
    return query;
}

QList<TypeRecords> readTree(Database &db, const Search &search)
{
    const TreeQuery query = treeQuery(search);
    QList<TypeRecords> types;
    // A record's type name equals its type's as the register compares (letter case aside).
    QHash<QString, qsizetype> exact;
    QHash<QString, qsizetype> folded;
    {
        Statement statement = db.prepare(query.typesSql);
        while (statement.next()) {
            const QString name = statement.text(0);
            exact.insert(name, types.size());
            folded.insert(name.toCaseFolded(), types.size());
            types.append({name, {}});
        }
    }
    Statement statement = db.prepare(query.recordsSql);
    for (qsizetype i = 0; i < query.values.size(); ++i)
        statement.bind(int(i + 1), query.values[i]);
    QString last;
    qsizetype current = -1;
    bool first = true;
    while (statement.next()) {
        const QString name = statement.text(0);
        if (first || name != last) {
            current = -1;
            if (const auto e = exact.constFind(name); e != exact.constEnd())
                current = e.value();
            else if (const auto f = folded.constFind(name.toCaseFolded()); f != folded.constEnd())
                current = f.value();
            last = name;
            first = false;
        }
        if (current >= 0)
            types[current].records.append(statement.text(1));
    }
    return types;
}

std::optional<RecordDetails> readDetails(Database &db, const QString &archiveNo)
{
    Statement statement = db.prepare(
        QStringLiteral(R"(SELECT "Name", "文件名", "文件说明", "参考说明" FROM "Detail" WHERE "档案号" = ?)"),
        {archiveNo});
    if (!statement.next())
        return std::nullopt;
    return RecordDetails{statement.text(0), statement.text(1), statement.text(2), statement.text(3)};
}

int deleteRecord(Database &db, const QString &type, const QString &archiveNo)
{
    Transaction transaction(db);
    db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"), {type, archiveNo})
        .exec();
    const int removed = sqlite3_changes(db.handle());
    transaction.commit();
    return removed;
}

} // namespace Repository
