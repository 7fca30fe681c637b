/*
 * Copies one register's contents into another by way of memory. The source is read whole in one
 * read transaction, then written to the target in batches within a second one. Before the commit
 * the same queries run on the target and their rows are compared with those read; an exception on
 * the way leaves before the commit.
 */
#include "data/RegisterCopy.h"

#include "data/Audit.h"
#include "data/ConfigTable.h"
#include "data/Database.h"
#include "data/TextIndex.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace RegisterCopy {

namespace {

// Rows written per statement: few round trips to a server, within the file engine's limit
// of bound values.
constexpr int RowsPerInsert = 100;

// Each column is taken as text, whatever its type, so one row form serves all queries and rows can
// be compared directly.
QList<QStringList> rows(Database &db, const QString &sql)
{
    QList<QStringList> result;
    Statement statement = db.prepare(sql);
    while (statement.next()) {
        QStringList row;
        for (int c = 0; c < statement.columnCount(); ++c)
            row << statement.text(c);
        result << row;
    }
    return result;
}

const QString TypesSql = QStringLiteral(R"(SELECT "Name" FROM "Catalog")");
// The column order must match the column list of the INSERT in copy(), since values are bound by
// position. Ordering by rowid makes the records go in in the order they had in the source.
const QString RecordsSql =
    QStringLiteral(R"(SELECT "档案号", "文件名", "文件说明", "参考说明", "Name" FROM "Detail" ORDER BY rowid)");

// `head` ends in VALUES, and one group of placeholders is added per row: 250 rows give statements
// of 100, 100 and 50. Each row must hold exactly `columns` values, or the later ones shift into
// the wrong place.
void insertAll(Database &db, const QString &head, int columns, const QList<QStringList> &all)
{
    for (qsizetype start = 0; start < all.size(); start += RowsPerInsert) {
        const qsizetype count = std::min<qsizetype>(RowsPerInsert, all.size() - start);
        QString one = QStringLiteral("(?");
        for (int c = 1; c < columns; ++c)
            one += QStringLiteral(", ?");
        one += QLatin1Char(')');
        QStringList groups;
        for (qsizetype i = 0; i < count; ++i)
            groups << one;
        Statement statement = db.prepare(head + groups.join(QStringLiteral(", ")));
        // Parameters count from 1 and run on across the rows: with five columns, the second row
        // starts at 6.
        int index = 1;
        for (qsizetype i = start; i < start + count; ++i)
            for (const QString &value : all[i])
                statement.bind(index++, value);
        statement.exec();
    }
}

std::function<void()> g_betweenReads;

void betweenReads()
{
    if (g_betweenReads)
        g_betweenReads();
}

struct Source {
    QList<QStringList> types;
    QList<QStringList> records;
    std::optional<ConfigRow> config;
};

// Types, records and the company information as they stood at one moment: another
// instance writing meanwhile is in the copy wholly or not at all.
Source readSource(Database &from)
{
    const ReadTransaction reading(from);
    Source source;
    source.types = rows(from, TypesSql);
    betweenReads();
    source.records = rows(from, RecordsSql);
    betweenReads();
    source.config = ConfigTable::readFirst(from);
    return source;
}

// Takes its lists by value to sort them: the types are read without ORDER BY, so order must not
// count. Duplicates still do.
bool sameRows(QList<QStringList> a, QList<QStringList> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

Counts copy(Database &from, Database &to, const QString &fromName)
{
    const auto [types, records, config] = readSource(from);

    Transaction transaction(to);
    if (!rows(to, QStringLiteral(R"(SELECT 1 FROM "Catalog" LIMIT 1)")).isEmpty()
        || !rows(to, QStringLiteral(R"(SELECT 1 FROM "Detail" LIMIT 1)")).isEmpty())
        throw DatabaseError(DatabaseError::Kind::Constraint, QStringLiteral("the target register is not empty"));
    // Types go in before the records that name them.
    insertAll(to, QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES )"), 1, types);
    insertAll(to, QStringLiteral(R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES )"), 5,
              records);
    // The search indexes of a file register (a server keeps none): empty, they would name no record.
    TextIndex::rebuild(to);
    // Without company information in the source, the target's is left as it is and not compared
    // below.
    if (config)
        ConfigTable::replaceIn(to, *config);

    // Read back before the commit: what stands is what was read.
    if (!sameRows(types, rows(to, TypesSql)) || !sameRows(records, rows(to, RecordsSql))
        || (config && ConfigTable::readFirst(to) != config))
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("the copy does not read back as the original"));
    Audit::record(to, {Audit::Kind::Import,
                       QStringLiteral("%1 个档案类型、%2 条档案，复制自 %3").arg(types.size()).arg(records.size()).arg(fromName),
                       QString(),
                       Audit::encode({{QStringLiteral("复制自"), fromName},
                                      {QStringLiteral("档案类型数"), QString::number(types.size())},
                                      {QStringLiteral("档案数"), QString::number(records.size())}})});
    transaction.commit();
    return {int(types.size()), int(records.size())};
}

void setBetweenReads(std::function<void()> hook)
{
    g_betweenReads = std::move(hook);
}

} // namespace RegisterCopy
