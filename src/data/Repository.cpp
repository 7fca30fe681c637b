#include "data/Repository.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/PairIndex.h"
#include "data/PinyinIndex.h"
#include "data/Records.h"
#include "data/RegisterChanges.h"
#include "data/Schema.h"
#include "data/TextIndex.h"
#include "data/TypeNames.h"
#include "documents/Pinyin.h"

#include <QCollator>
#include <QHash>
#include <QScopeGuard>
#include <QThread>

#include <optional>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <span>
#include <thread>

namespace Repository {

namespace {

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// The chosen fields, known column names only, in the table's order.
QStringList chosenFields(const Search &search)
{
    QStringList fields;
    for (const QString &field : searchableFields())
        if (search.fields.contains(field))
            fields << field;
    return fields;
}

// How a search finds its records: the text indexes name the records that may hold a text of
// two characters or more (in the documents too) or match Latin letters by pinyin, each then
// checked with the search's full condition; one character is
// looked for in each of its letter cases by a search of the bytes (holds()); the Like
// alone (the slowest) answers the rest, registers without the index and a damaged index.
struct Plan {
    enum class Way { Index, Letters, Like } way = Way::Like;
    bool documentText = false;     // the register keeps the documents' text
    bool server = false;           // a server register: its own Like, no pinyin, no row numbers
    QStringList fields;            // the chosen ones, in the table's order
    std::vector<qint64> rows;      // Index: the records to check, ascending
    QStringList letters;           // the text in every letter case, found by its bytes
};

// The records a search of Latin letters may find in the four fields, by the letters or by
// pinyin there or in the type's name; nothing when the indexes cannot tell, or name so many
// that one pass over the table is cheaper than checking each.
std::optional<std::vector<qint64>> pinyinCandidates(Database &db, const Search &search, const QByteArray &pinyin,
                                                    const QList<int> &positions)
{
    if (!TextIndex::answers(search.text))
        return std::nullopt;
    std::optional<std::vector<qint64>> rows = TextIndex::candidates(db, search.text, positions);
    if (!rows)
        return std::nullopt;
    const std::optional<std::vector<qint64>> byPinyin = PinyinIndex::candidates(db, pinyin, positions);
    if (!byPinyin)
        return std::nullopt;
    PairIndex::unite(*rows, *byPinyin);
    Statement records = db.prepare(QStringLiteral(R"(SELECT rowid FROM "Detail" WHERE "Name" = ?)"));
    Statement types = db.prepare(QStringLiteral(R"(SELECT "Name" FROM "Catalog")"));
    while (types.next()) {
        if (!Pinyin::matches(pinyin, types.utf8(0).data(), types.utf8(0).size()))
            continue;
        std::vector<qint64> ofType;
        records.reset();
        records.bind(1, types.text(0));
        while (records.next())
            ofType.push_back(records.integer(0));
        std::sort(ofType.begin(), ofType.end());
        PairIndex::unite(*rows, ofType);
    }
    if (qint64(rows->size()) * 4 > TextIndex::lastRow(db))
        return std::nullopt;
    return rows;
}

// Whether every character of the text is the only one of its letter case (Han, digits,
// marks): the Like then finds it where its bytes are. A leading mark and a broken sequence
// stay with the Like, which reads them in its own way.
bool caseless(const QString &text)
{
    for (const uint c : text.toUcs4()) {
        if (c == 0xFEFF || c == 0xFFFD || c == 0 || TextMatch::sameLetter(c) != QList<uint>{c})
            return false;
    }
    return !text.isEmpty();
}

Plan plan(Database &db, const Search &search)
{
    Plan p;
    p.fields = chosenFields(search);
    p.documentText = db.hasTable(Schema::DocumentText);
    p.server = db.isServer();
    if (p.server)
        return p;
    const bool documents = search.fields.contains(DocumentsField);
    QList<int> positions;
    for (const QString &field : p.fields)
        positions << int(searchableFields().indexOf(field));
    const QByteArray pinyin = Pinyin::queryForm(search.text);
    if (!pinyin.isEmpty()) {
        // The documents' text keeps no pinyin index: the full condition.
        if (documents)
            return p;
        if (std::optional<std::vector<qint64>> rows = pinyinCandidates(db, search, pinyin, positions)) {
            p.way = Plan::Way::Index;
            p.rows = std::move(*rows);
        }
        return p;
    }
    if (TextIndex::answers(search.text)) {
        std::optional<std::vector<qint64>> rows = TextIndex::candidates(db, search.text, positions);
        // The documents' records join the four fields' (a register without the text has none).
        if (rows && documents && p.documentText) {
            const std::optional<std::vector<qint64>> more = DocumentIndex::candidates(db, search.text);
            if (more)
                PairIndex::unite(*rows, *more);
            else
                rows.reset();
        }
        if (rows) {
            p.way = Plan::Way::Index;
            p.rows = std::move(*rows);
            // A text of no letter case is in a field exactly where its bytes are.
            if (!documents && caseless(search.text))
                p.letters = QStringList{search.text};
        }
        return p;
    }
    // One character in the documents: the full condition.
    if (documents)
        return p;
    const QList<uint> folded = TextMatch::fold(search.text);
    // The Like reads a leading mark and a broken sequence in its own way: those stay with it.
    if (folded.size() == 1 && folded.first() != 0xFEFF && folded.first() != 0xFFFD) {
        p.way = Plan::Way::Letters;
        for (const uint c : TextMatch::sameLetter(folded.first())) {
            const QChar units[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
            p.letters << (QChar::requiresSurrogates(c) ? QString(units, 2) : QString(QChar(char16_t(c))));
        }
    }
    return p;
}

// The search's condition on a Detail row and the values it binds from ?1: the text in each
// of its letter cases by its bytes, or the Like (also the check of the index's records).
struct Condition {
    QString sql;
    QStringList values;
};

Condition rowCondition(const Plan &p, const Search &search)
{
    Condition condition;
    QStringList terms;
    if (!p.letters.isEmpty()) {
        for (const QString &field : p.fields)
            for (qsizetype i = 0; i < p.letters.size(); ++i)
                terms << QStringLiteral("holds(%1, ?%2)").arg(quoted(field)).arg(i + 1);
        condition.values = p.letters;
        condition.sql = QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        return condition;
    }
    const SearchCondition full = searchCondition(search, p.documentText, !p.server);
    condition.sql = QLatin1Char('(') + full.sql + QLatin1Char(')');
    condition.values = full.values;
    return condition;
}

Statement prepareRows(Database &db, const QString &head, const Condition &condition)
{
    Statement statement = db.prepare(head + condition.sql);
    for (qsizetype i = 0; i < condition.values.size(); ++i)
        statement.bind(int(i + 1), condition.values[i]);
    return statement;
}

// Rows asked for by number, a batch per statement: within the engine's limit of bound
// values, and the statement's work (the Like's pattern among it) done once per batch.
constexpr qsizetype RowsPerStatement = 500;

// Runs `select` on the Detail rows among `rows` (ascending) that meet `condition`, a batch at
// a time, and hands each to `each` in ascending order of rows.
template <typename Rows, typename Each>
void byRows(Database &db, const QString &select, const Condition &condition, const Rows &rows, Each &&each)
{
    const int first = int(condition.values.size()) + 1;
    const auto prepare = [&](qsizetype count) {
        QStringList marks;
        for (qsizetype i = 0; i < count; ++i)
            marks << QStringLiteral("?%1").arg(first + i);
        QString head = select + QStringLiteral(" WHERE rowid IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        if (!condition.sql.isEmpty())
            head += QStringLiteral(" AND ");
        return prepareRows(db, head, {condition.sql + QStringLiteral(" ORDER BY rowid"), condition.values});
    };
    std::optional<Statement> full;
    const auto size = qsizetype(rows.size());
    for (qsizetype at = 0; at < size; at += RowsPerStatement) {
        const qsizetype count = std::min(RowsPerStatement, size - at);
        std::optional<Statement> rest;
        Statement *statement = nullptr;
        if (count == RowsPerStatement) {
            if (!full)
                full.emplace(prepare(count));
            full->reset();
            statement = &*full;
        } else {
            statement = &rest.emplace(prepare(count));
        }
        for (qsizetype i = 0; i < count; ++i)
            statement->bind(first + int(i), qint64(*(std::begin(rows) + (at + i))));
        while (statement->next())
            each(*statement);
    }
}

// Many records to check are shared out among threads, each with its own connection: reading
// and decrypting their pages is most of the work, and every connection does its own.
constexpr qint64 RowsPerThread = 5000;
constexpr qint64 MostThreads = 4;

size_t threadsFor(const Database &db, qint64 rows, qint64 perThread = RowsPerThread)
{
    if (db.isServer())
        return 1;
    const auto cores = qint64(std::max(1, QThread::idealThreadCount()));
    return size_t(std::clamp<qint64>(std::min(rows / perThread, cores), 1, MostThreads));
}

// Runs `read(connection, part, emit)` for the parts 0 to parts - 1: the first on this
// connection, each other on a thread with a connection of its own, within this one's read
// transaction; `each` gets every part's items in the order of the parts. A part whose thread
// could not read it (no second connection, say) is read here after all.
template <typename Item, typename Read, typename Each>
void inParts(Database &db, size_t parts, Read &&read, Each &&each)
{
    std::vector<std::vector<Item>> kept(parts);
    std::vector<char> done(parts, 0);
    std::vector<std::thread> workers;
    const auto joined = qScopeGuard([&workers] {
        for (std::thread &worker : workers)
            worker.join();
    });
    for (size_t i = 1; i < parts; ++i)
        workers.emplace_back([&, i] {
            try {
                Database other = db.sibling();
                const ReadTransaction reading(other);
                read(other, i, [&](Item &&item) { kept[i].push_back(std::move(item)); });
                done[i] = 1;
            } catch (...) {
                kept[i].clear();
            }
            Database::releaseThread();
        });
    const auto hand = [&](Item &&item) { each(item); };
    read(db, 0, hand);
    for (std::thread &worker : workers)
        worker.join();
    workers.clear();
    for (size_t i = 1; i < parts; ++i) {
        if (!done[i]) {
            read(db, i, hand);
            continue;
        }
        for (Item &item : kept[i])
            each(item);
        kept[i] = {};
    }
}

// Part `i` of `parts` of the rows.
std::span<const qint64> partOf(const std::vector<qint64> &rows, size_t i, size_t parts)
{
    const size_t from = rows.size() * i / parts, to = rows.size() * (i + 1) / parts;
    return {rows.data() + from, to - from};
}

// Runs `select` (the row's number, then one or two text columns) on the Detail rows among
// `rows` (ascending) that meet `condition`, on several threads when they are many, and hands
// each to `each(row, first, second)` in ascending order of rows.
template <typename Each>
void sharedRows(Database &db, const QString &select, const Condition &condition, const std::vector<qint64> &rows,
                Each &&each)
{
    struct Row {
        qint64 row;
        QByteArray first, second;
    };
    const size_t parts = threadsFor(db, qint64(rows.size()));
    inParts<Row>(
        db, parts,
        [&](Database &connection, size_t i, auto &&emit) {
            byRows(connection, select, condition, partOf(rows, i, parts), [&](Statement &row) {
                emit(Row{row.integer(0), row.utf8(1).toByteArray(),
                         row.columnCount() > 2 ? row.utf8(2).toByteArray() : QByteArray()});
            });
        },
        [&](const Row &row) { each(row.row, QByteArrayView(row.first), QByteArrayView(row.second)); });
}

// A record the search found: its row and the type it is of.
struct Found {
    qint64 row;
    qint64 type;
};

// The records among the index's that the search's condition finds, with their types by
// `typeOf` (a type's name to its value, -1 for none to keep; called on the threads too).
// Found in ascending order of rows.
template <typename TypeOf, typename Each>
void checkedRows(Database &db, const Plan &p, const Search &search, const TypeOf &typeOf, Each &&each)
{
    const Condition condition = rowCondition(p, search);
    const size_t parts = threadsFor(db, qint64(p.rows.size()));
    inParts<Found>(
        db, parts,
        [&](Database &connection, size_t i, auto &&emit) {
            byRows(connection, QStringLiteral(R"(SELECT rowid, "Name" FROM "Detail")"), condition,
                   partOf(p.rows, i, parts), [&](Statement &row) {
                       if (const qint64 type = typeOf(row.utf8(1)); type >= 0)
                           emit(Found{row.integer(0), type});
                   });
        },
        each);
}

// A pass over all of Detail is shared out by ranges of rows when the table is this large:
// below it, the threads' connections cost more than they save.
constexpr qint64 RowsPerScanThread = 25000;

// The records of a pass over Detail that the search's condition finds, in the engine's order
// (ascending rows), with their types by `typeOf` as above. On a file.
template <typename TypeOf, typename Each>
void scannedRows(Database &db, const Plan &p, const Search &search, const TypeOf &typeOf, Each &&each)
{
    const Condition condition = rowCondition(p, search);
    qint64 first = 0, last = -1;
    {
        // Each on its own, as the engine finds it at once (together they cost a pass).
        Statement bounds =
            db.prepare(QStringLiteral(R"(SELECT (SELECT min(rowid) FROM "Detail"), (SELECT max(rowid) FROM "Detail"))"));
        if (bounds.next() && !bounds.isNull(0)) {
            first = bounds.integer(0);
            last = bounds.integer(1);
        }
    }
    // Wide enough for any rows a file may hold.
    const __int128 span = __int128(last) - first + 1;
    const size_t parts = threadsFor(db, qint64(std::min<__int128>(span, MostThreads * RowsPerScanThread)),
                                    RowsPerScanThread);
    const auto start = [&](size_t i) { return qint64(first + span * __int128(i) / __int128(parts)); };
    const int from = int(condition.values.size()) + 1;
    inParts<Found>(
        db, parts,
        [&](Database &connection, size_t i, auto &&emit) {
            Statement statement = prepareRows(
                connection,
                QStringLiteral(R"(SELECT rowid, "Name" FROM "Detail" WHERE rowid BETWEEN ?%1 AND ?%2 AND )")
                    .arg(from)
                    .arg(from + 1),
                condition);
            statement.bind(from, start(i));
            statement.bind(from + 1, i + 1 == parts ? last : start(i + 1) - 1);
            while (statement.next())
                if (const qint64 type = typeOf(statement.utf8(1)); type >= 0)
                    emit(Found{statement.integer(0), type});
        },
        each);
}

// The search's matches among all types: the index's records checked, or one pass over
// Detail in the engine's order.
void findMatches(Database &db, const Search &search, QList<TypeEntry> &types)
{
    const Plan p = plan(db, search);
    TypeNames finder;
    for (qsizetype i = 0; i < types.size(); ++i)
        finder.add(types[i].name, i);
    const auto typeOf = [&finder](QByteArrayView name) { return finder.find(name); };
    const auto found = [&](const Found &f) { types[f.type].matches.append(f.row); };
    if (p.way == Plan::Way::Index) {
        checkedRows(db, p, search, typeOf, found);
    } else if (p.server) {
        // A server's rows have no numbers to find them again by: readNumbers asks by type.
        Statement statement =
            prepareRows(db, QStringLiteral(R"(SELECT "Name" FROM "Detail" WHERE )"), rowCondition(p, search));
        while (statement.next())
            if (const qint64 type = typeOf(statement.utf8(0)); type >= 0)
                found({0, type});
    } else {
        scannedRows(db, p, search, typeOf, found);
    }
    for (TypeEntry &type : types)
        type.hasRecords = !type.matches.isEmpty();
}

// The same for one type.
void findMatches(Database &db, const Search &search, TypeEntry &type)
{
    const Plan p = plan(db, search);
    if (p.way == Plan::Way::Index) {
        const QByteArray name = type.name.toUtf8();
        checkedRows(
            db, p, search,
            [&name](QByteArrayView row) { return TextMatch::compareUtf8(row, name) == 0 ? qint64(0) : qint64(-1); },
            [&](const Found &f) { type.matches.append(f.row); });
    } else {
        const Condition condition = rowCondition(p, search);
        const int name = int(condition.values.size()) + 1;
        Statement statement =
            prepareRows(db, QStringLiteral(R"(SELECT rowid FROM "Detail" WHERE "Name" = ?%1 AND )").arg(name), condition);
        statement.bind(name, type.name);
        while (statement.next())
            type.matches.append(p.server ? 0 : statement.integer(0));
    }
    type.hasRecords = !type.matches.isEmpty();
}

} // namespace

bool Search::narrows() const
{
    return !text.isEmpty() && (!chosenFields(*this).isEmpty() || fields.contains(DocumentsField));
}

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

Types readTypes(Database &db, const Search &search)
{
    Types result;
    const ReadTransaction reading(db);
    result.revision = RegisterChanges::read(db);
    if (!search.narrows()) {
        // What draws the expanders: one probe of the type index per type.
        Statement statement = db.prepare(QStringLiteral(
            R"(SELECT c.rowid, c."Name", CASE WHEN EXISTS (SELECT 1 FROM "Detail" AS d WHERE d."Name" = c."Name") THEN 1 ELSE 0 END )"
            R"(FROM "Catalog" AS c)"));
        while (statement.next())
            result.types.append({statement.text(1), statement.integer(0), statement.integer(2) != 0, {}});
        return result;
    }
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT rowid, "Name" FROM "Catalog")"));
        while (statement.next())
            result.types.append({statement.text(1), statement.integer(0), false, {}});
    }
    findMatches(db, search, result.types);
    return result;
}

TypeRead readType(Database &db, const QString &name, const Search &search)
{
    TypeRead result;
    const ReadTransaction reading(db);
    result.revision = RegisterChanges::read(db);
    Statement statement = db.prepare(QStringLiteral(
        R"(SELECT c.rowid, c."Name", CASE WHEN EXISTS (SELECT 1 FROM "Detail" AS d WHERE d."Name" = c."Name") THEN 1 ELSE 0 END )"
        R"(FROM "Catalog" AS c WHERE c."Name" = ?)"), {name});
    if (!statement.next())
        return result;
    TypeEntry type{statement.text(1), statement.integer(0), statement.integer(2) != 0, {}};
    if (search.narrows())
        findMatches(db, search, type);
    result.type = std::move(type);
    return result;
}

Numbers readNumbers(Database &db, const TypeEntry &type, const Search &search)
{
    Numbers result;
    const ReadTransaction reading(db);
    result.revision = RegisterChanges::read(db);
    if (!search.narrows()) {
        // The type index gives a type's records in the order of the table.
        Statement statement =
            db.prepare(QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?)"), {type.name});
        while (statement.next())
            result.numbers << statement.text(0);
        return result;
    }
    if (db.isServer()) {
        // The search once more, within the type: a server's rows have no numbers to keep.
        const Plan p = plan(db, search);
        const Condition condition = rowCondition(p, search);
        const int name = int(condition.values.size()) + 1;
        Statement statement = prepareRows(
            db, QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?%1 AND )").arg(name), condition);
        statement.bind(name, type.name);
        while (statement.next())
            result.numbers << statement.text(0);
        return result;
    }
    // The rows the search found, as the search still finds them: one gone, moved or changed
    // meanwhile (another instance; a record written anew may get its old row) is left out.
    const QByteArray name = type.name.toUtf8();
    const SearchCondition still = searchCondition(search, db.hasTable(Schema::DocumentText));
    byRows(db, QStringLiteral(R"(SELECT "档案号", "Name" FROM "Detail")"),
           {QLatin1Char('(') + still.sql + QLatin1Char(')'), still.values}, type.matches,
           [&](Statement &row) {
               if (TextMatch::compareUtf8(row.utf8(1), name) == 0)
                   result.numbers << row.text(0);
           });
    return result;
}

QList<TypeRecords> readTree(Database &db, const Search &search)
{
    QList<TypeRecords> tree;
    const Types types = readTypes(db, search);
    if (!search.narrows() || db.isServer()) {
        for (const TypeEntry &type : types.types)
            tree.append({type.name, type.hasRecords ? readNumbers(db, type, search).numbers : QStringList()});
        return tree;
    }
    // Every type's found rows at once, each type's in the order a read of that type gives;
    // a row gone or moved meanwhile (another instance) is left out.
    std::vector<std::pair<qint64, qsizetype>> owners;
    QList<QByteArray> names;
    for (qsizetype i = 0; i < types.types.size(); ++i) {
        tree.append({types.types[i].name, {}});
        names.append(types.types[i].name.toUtf8());
        for (const qint64 row : types.types[i].matches)
            owners.emplace_back(row, i);
    }
    std::sort(owners.begin(), owners.end());
    std::vector<qint64> rows;
    rows.reserve(owners.size());
    for (const auto &owner : owners)
        rows.push_back(owner.first);
    // Held from here, the register's read keeps other instances' writes out until the
    // threads have read their shares too.
    const ReadTransaction reading(db);
    RegisterChanges::read(db);
    auto at = owners.begin();
    sharedRows(db, QStringLiteral(R"(SELECT rowid, "档案号", "Name" FROM "Detail")"), {}, rows,
               [&](qint64 row, QByteArrayView number, QByteArrayView name) {
                   at = std::lower_bound(at, owners.end(), std::make_pair(row, qsizetype(0)));
                   if (at != owners.end() && at->first == row && TextMatch::compareUtf8(name, names[at->second]) == 0)
                       tree[at->second].records << QString::fromUtf8(number);
               });
    return tree;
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
    TextIndex::removeRecords(db, type, archiveNo);
    // The cascade takes the record's pages with it.
    if (before)
        DocumentIndex::removeRecord(db, archiveNo);
    db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"), {type, archiveNo})
        .exec();
    const int removed = db.changes();
    if (before)
        Records::audit(db, Audit::Kind::RecordDelete, before, std::nullopt);
    const qint64 revision = RegisterChanges::count(db);
    transaction.commit();
    RegisterChanges::note(db, {RegisterChanges::Change::Kind::Records, type, {}, {}, revision});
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

QList<RecordRow> readRecords(Database &db, const Search &search, const QString &type, Columns columns)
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
    const bool all = columns == Columns::All;
    QString sql = all ? QStringLiteral(R"(SELECT "Name", "档案号", "文件名", "文件说明", "参考说明" FROM "Detail")")
                      : QStringLiteral(R"(SELECT "Name", "档案号" FROM "Detail")");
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
            byType[current].append(all ? RecordRow{types[current], statement.text(1), statement.text(2),
                                                   statement.text(3), statement.text(4)}
                                       : RecordRow{types[current], statement.text(1), {}, {}, {}});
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
