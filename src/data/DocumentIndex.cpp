/*
 * Cuts each stored page into pairs of neighbouring folded code points and keeps them, under the
 * page's rowid, in a PairIndex table. A write calls removeRecord() while the old pages can still
 * be read and addRecord() once the new ones are stored; rebuild() empties the table and feeds it
 * from all pages. A search cuts its text the same way, finds the pages and turns them into Detail
 * rowids. Lookup and upkeep ask present() first.
 */
#include "data/DocumentIndex.h"

#include "data/Database.h"
#include "data/PairIndex.h"
#include "data/Schema.h"
#include "data/TextIndex.h"

#include <algorithm>

namespace DocumentIndex {

namespace {

void termsOf(QByteArrayView text, PairIndex::Terms &out)
{
    out.clear();
    thread_local QList<uint> folded;
    thread_local std::vector<PairIndex::Pair> pairs;
    TextMatch::fold(text.data(), int(text.size()), folded);
    PairIndex::pairsOf(folded, pairs);
    for (const PairIndex::Pair &pair : pairs)
        out.emplace_back(pair.pair, pair.places);
}

// Adds the pages the statement gives (rowid, text), in ascending rowid order.
void addPages(Database &db, Statement &pages)
{
    PairIndex::Batch batch(db, Table);
    PairIndex::Terms terms;
    while (pages.next()) {
        termsOf(pages.utf8(1), terms);
        batch.add(pages.integer(0), terms);
    }
    batch.flush();
}

} // namespace

QString createStatement()
{
    return PairIndex::createStatement(Table);
}

bool present(Database &db)
{
    return db.hasTable(Table) && db.hasTable(Schema::DocumentText);
}

std::optional<std::vector<qint64>> candidates(Database &db, const QString &text)
{
    // The Like reads the same texts its own way as it does in the four fields.
    if (!TextIndex::answers(text) || !present(db))
        return std::nullopt;
    // Folded as the pages were, or the pairs would not meet: "Abc" gives the pair a, b at offset 0
    // and b, c at offset 1.
    const QList<uint> folded = TextMatch::fold(text);
    std::vector<qint64> termsByOffset;
    for (qsizetype j = 0; j + 1 < folded.size(); ++j)
        termsByOffset.push_back(PairIndex::pairOf(folded[j], folded[j + 1]));
    // On an empty DocumentText max(rowid) is one row holding Null, so this stays 0.
    qint64 largest = 0;
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT max(rowid) FROM "DocumentText")"));
        if (statement.next() && !statement.isNull(0))
            largest = statement.integer(0);
    }
    PairIndex::Table table(db, Table);
    const std::optional<std::vector<qint64>> pages = PairIndex::holding(table, termsByOffset, largest);
    // No value means the index cannot tell; an empty list means that no page matched. The caller
    // must keep the two apart.
    if (!pages)
        return std::nullopt;
    // A page gone since (a type's delete leaves its entries) names no record.
    std::vector<qint64> rows;
    Statement record = db.prepare(QStringLiteral(
        R"(SELECT d.rowid FROM "DocumentText" t, "Detail" d WHERE t.rowid = ?1 AND d."档案号" = t."Record")"));
    for (const qint64 page : *pages) {
        // A statement that has been stepped takes a new value only after a reset.
        record.reset();
        record.bind(1, page);
        if (record.next())
            rows.push_back(record.integer(0));
    }
    // Several pages of one record give the same row, and unique() drops only neighbours, hence the
    // sort first: 7, 3, 7 becomes 3, 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void addRecord(Database &db, const QString &record)
{
    if (!present(db))
        return;
    Statement pages = db.prepare(
        QStringLiteral(R"(SELECT rowid, "Text" FROM "DocumentText" WHERE "Record" = ? ORDER BY rowid)"), {record});
    addPages(db, pages);
}

void removeRecord(Database &db, const QString &record)
{
    if (!present(db))
        return;
    // The entries to remove are worked out again from the stored text, so it must still be the
    // text that was indexed. All pages are read and the statement is closed before the index table
    // changes.
    std::vector<std::pair<qint64, PairIndex::Terms>> pages;
    {
        Statement statement =
            db.prepare(QStringLiteral(R"(SELECT rowid, "Text" FROM "DocumentText" WHERE "Record" = ?)"), {record});
        while (statement.next()) {
            pages.emplace_back(statement.integer(0), PairIndex::Terms());
            termsOf(statement.utf8(1), pages.back().second);
        }
    }
    PairIndex::Table table(db, Table);
    for (const auto &[page, terms] : pages)
        for (const auto &term : terms)
            table.remove(term.first, page);
}

void rebuild(Database &db)
{
    if (!present(db))
        return;
    // Without this, entries of pages that are gone would outlive the rebuild.
    PairIndex::Table(db, Table).clear();
    Statement pages = db.prepare(QStringLiteral(R"(SELECT rowid, "Text" FROM "DocumentText" ORDER BY rowid)"));
    addPages(db, pages);
}

} // namespace DocumentIndex
