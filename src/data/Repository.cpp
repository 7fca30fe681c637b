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
    // Catalog drives a left join, so a type without (matching) records still gives one row
    // with a Null number; DetailByType serves the join.
    QString sql = QStringLiteral(R"(SELECT c."Name", d."档案号" FROM "Catalog" AS c )"
                                 R"(LEFT JOIN "Detail" AS d ON d."Name" = c."Name")");
    TreeQuery query;
    QStringList conditions;
    if (!search.text.isEmpty()) {
        // Only known column names reach the statement text; the search text is bound.
        const QStringList known = searchableFields();
        for (const QString &field : known) {
            if (search.fields.contains(field))
                conditions << QStringLiteral("d.") + quoted(field) + QStringLiteral(R"( LIKE ?1 ESCAPE '\')");
        }
    }
    if (!conditions.isEmpty()) {
        sql += QStringLiteral(" AND (") + conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        query.values << TextMatch::containsPattern(search.text);
    }
    query.sql = sql;
    return query;
}

QList<TypeRecords> readTree(Database &db, const Search &search)
{
    const TreeQuery query = treeQuery(search);
    Statement statement = db.prepare(query.sql);
    for (qsizetype i = 0; i < query.values.size(); ++i)
        statement.bind(int(i + 1), query.values[i]);

    QList<TypeRecords> types;
    QHash<QString, qsizetype> indexOf;
    qsizetype current = -1;
    while (statement.next()) {
        const QString type = statement.text(0);
        if (current < 0 || types[current].type != type) {
            // The rows of one type come together; the hash only guards the grouping.
            const auto found = indexOf.constFind(type);
            if (found != indexOf.constEnd()) {
                current = found.value();
            } else {
                current = types.size();
                indexOf.insert(type, current);
                types.append({type, {}});
            }
        }
        if (!statement.isNull(1))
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
