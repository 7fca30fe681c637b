#include "data/Repository.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Schema.h"
#include "documents/Pinyin.h"

#include <QCollator>
#include <QHash>


#include <algorithm>
#include <numeric>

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

SearchCondition searchCondition(const Search &search, bool documentText, bool byPinyinToo)
{
    SearchCondition condition;
    QStringList conditions;
    if (search.text.isEmpty())
        return condition;
    // Only known column names reach the statement text; the search text is bound.
    // Latin letters also find Han text by its pinyin, there and in the type's name.
    const QByteArray pinyin = byPinyinToo ? Pinyin::queryForm(search.text) : QByteArray();
    const QString byPinyin = QStringLiteral(" OR pinyin(?2, %1)");
    const QStringList known = searchableFields();
    for (const QString &field : known) {
        if (search.fields.contains(field)) {
            conditions << quoted(field) + QStringLiteral(R"( LIKE ?1 ESCAPE '\')");
            if (!pinyin.isEmpty())
                conditions.last() += byPinyin.arg(quoted(field));
        }
    }
    if (!conditions.isEmpty() && !pinyin.isEmpty())
        conditions << QStringLiteral("pinyin(?2, %1)").arg(quoted(Schema::TypeName));
    // A register without the documents' text finds nothing there (a condition of either engine).
    if (search.fields.contains(DocumentsField) && !documentText)
        conditions << QStringLiteral("1 = 0");
    else if (search.fields.contains(DocumentsField)) {
        conditions << QStringLiteral(
                          R"(EXISTS (SELECT 1 FROM "DocumentText" t WHERE t."Record" = "Detail"."档案号" AND (t."Text" LIKE ?1 ESCAPE '\'%1)))")
                          .arg(pinyin.isEmpty() ? QString() : byPinyin.arg(QStringLiteral(R"(t."Text")")));
    }
    if (!conditions.isEmpty()) {
        condition.sql = conditions.join(QStringLiteral(" OR "));
        // Nothing to bind when no condition looks at the text (documents the register lacks).
        if (condition.sql.contains(QLatin1String("?1")))
            condition.values << TextMatch::containsPattern(search.text);
        if (condition.sql.contains(QLatin1String("?2")))
            condition.values << QString::fromLatin1(pinyin);
    }
    return condition;
}

TreeQuery treeQuery(const Search &search, bool documentText, bool pinyin)
{
    TreeQuery query;
    query.typesSql = QStringLiteral(R"(SELECT "Name" FROM "Catalog")");
    // One pass over Detail in the engine's order: far cheaper than a lookup per type, and
    // the records of each type keep the order a query of that type alone returns.
    query.recordsSql = QStringLiteral(R"(SELECT "Name", "档案号" FROM "Detail")");
    const SearchCondition condition = searchCondition(search, documentText, pinyin);
    if (!condition.sql.isEmpty()) {
        query.recordsSql += QStringLiteral(" WHERE ") + condition.sql;
        query.values = condition.values;
    }
    return query;
}

QList<TypeRecords> readTree(Database &db, const Search &search)
{
    const TreeQuery query = treeQuery(search, db.hasTable(Schema::DocumentText), !db.isServer());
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
    // Each spelling's bytes as stored, once worked out: a row's type is found without making
    // a string of its name (a server gives the rows in no order of type).
    QHash<QByteArray, qsizetype> spelled;
    while (statement.next()) {
        const QByteArrayView raw = statement.utf8(0);
        auto known = spelled.constFind(QByteArray::fromRawData(raw.data(), raw.size()));
        if (known == spelled.constEnd()) {
            const QString name = QString::fromUtf8(raw);
            qsizetype index = -1;
            if (const auto e = exact.constFind(name); e != exact.constEnd())
                index = e.value();
            else if (const auto f = folded.constFind(name.toCaseFolded()); f != folded.constEnd())
                index = f.value();
            known = spelled.insert(raw.toByteArray(), index);
        }
        if (known.value() >= 0)
            types[known.value()].records.append(statement.text(1));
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
    const std::optional<Records::Record> before = Records::find(db, type, archiveNo);
    db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"), {type, archiveNo})
        .exec();
    const int removed = db.changes();
    if (before)
        Records::audit(db, Audit::Kind::RecordDelete, before, std::nullopt);
    transaction.commit();
    return removed;
}

bool typeBefore(const QString &a, const QString &b)
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Chinese, QLocale::China));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int order = collator.compare(a, b);
    return order != 0 ? order < 0 : a < b;
}

QList<RecordRow> readRecords(Database &db, const Search &search, const QString &type)
{
    // Grouped by type in code, as the tree does: one pass over Detail, each type's records
    // in the order a query of that type alone returns.
    QStringList types;
    QHash<QString, qsizetype> folded;
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT "Name" FROM "Catalog")"));
        while (statement.next()) {
            const QString name = statement.text(0);
            if (!type.isEmpty() && TextMatch::compare(name, type) != 0)
                continue;
            folded.insert(name.toCaseFolded(), types.size());
            types << name;
        }
    }
    QList<QList<RecordRow>> byType(types.size());
    const SearchCondition condition = searchCondition(search, db.hasTable(Schema::DocumentText), !db.isServer());
    QString sql = QStringLiteral(R"(SELECT "Name", "档案号", "文件名", "文件说明", "参考说明" FROM "Detail")");
    if (!condition.sql.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition.sql;
    Statement statement = db.prepare(sql);
    for (qsizetype i = 0; i < condition.values.size(); ++i)
        statement.bind(int(i + 1), condition.values[i]);
    QString last;
    qsizetype current = -1;
    bool first = true;
    while (statement.next()) {
        const QString name = statement.text(0);
        if (first || name != last) {
            const auto f = folded.constFind(name.toCaseFolded());
            current = f == folded.constEnd() ? -1 : f.value();
            last = name;
            first = false;
        }
        if (current >= 0)
            byType[current].append({types[current], statement.text(1), statement.text(2), statement.text(3),
                                    statement.text(4)});
    }
    QList<qsizetype> order(types.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&types](qsizetype a, qsizetype b) { return typeBefore(types[a], types[b]); });
    QList<RecordRow> rows;
    for (const qsizetype index : order)
        rows += byType[index];
    return rows;
}

} // namespace Repository
