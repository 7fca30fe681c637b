#include "data/TextIndex.h"

#include "data/Database.h"
#include "data/Schema.h"
#include "data/TypeNames.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <new>

// The engine's tokenizer interface (fts3_tokenizer.h, not installed with it).
struct sqlite3_tokenizer_module;
struct sqlite3_tokenizer {
    const sqlite3_tokenizer_module *pModule;
};
struct sqlite3_tokenizer_cursor {
    sqlite3_tokenizer *pTokenizer;
};
struct sqlite3_tokenizer_module {
    int iVersion;
    int (*xCreate)(int argc, const char *const *argv, sqlite3_tokenizer **ppTokenizer);
    int (*xDestroy)(sqlite3_tokenizer *pTokenizer);
    int (*xOpen)(sqlite3_tokenizer *pTokenizer, const char *pInput, int nBytes, sqlite3_tokenizer_cursor **ppCursor);
    int (*xClose)(sqlite3_tokenizer_cursor *pCursor);
    int (*xNext)(sqlite3_tokenizer_cursor *pCursor, const char **ppToken, int *pnBytes, int *piStartOffset,
                 int *piEndOffset, int *piPosition);
    int (*xLanguageid)(sqlite3_tokenizer_cursor *pCsr, int iLangid);
};

namespace TextIndex {

namespace {

const char TokenizerName[] = "dossiva_pairs";
constexpr qint64 RowBits = 32;
constexpr qint64 RowMask = (qint64(1) << RowBits) - 1;

// ---- the pair tokens ----

sqlite3_tokenizer g_tokenizer{nullptr};

struct PairCursor {
    sqlite3_tokenizer_cursor base;
    QList<uint> codes;
    int next = 0;
    int inputBytes = 0;
    char token[8];
};

// A code point as UTF-8, U+0000 as two bytes so that no token holds a zero byte; gives the
// bytes written.
int putCode(char *out, uint c)
{
    if (c == 0) {
        out[0] = char(0xC0);
        out[1] = char(0x80);
        return 2;
    }
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

int tokenizerCreate(int, const char *const *, sqlite3_tokenizer **tokenizer)
{
    *tokenizer = &g_tokenizer;
    return SQLITE_OK;
}

int tokenizerDestroy(sqlite3_tokenizer *)
{
    return SQLITE_OK;
}

// The engine hands a document to the tokenizer up to its first zero byte: the index keeps
// its texts with 0x00 written as C0 80 and 0xC0 (never in proper UTF-8) as C0 C0.
QByteArray escaped(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains('\0') && !utf8.contains(char(0xC0)))
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        if (c == '\0')
            out.append(char(0xC0)).append(char(0x80));
        else if (c == char(0xC0))
            out.append(char(0xC0)).append(char(0xC0));
        else
            out.append(c);
    }
    return out;
}

QByteArray unescaped(const char *input, int bytes)
{
    QByteArray out;
    out.reserve(bytes);
    for (int i = 0; i < bytes; ++i) {
        if (input[i] == char(0xC0) && i + 1 < bytes && (input[i + 1] == char(0x80) || input[i + 1] == char(0xC0))) {
            out.append(input[i + 1] == char(0x80) ? '\0' : char(0xC0));
            ++i;
        } else {
            out.append(input[i]);
        }
    }
    return out;
}

int tokenizerOpen(sqlite3_tokenizer *tokenizer, const char *input, int bytes, sqlite3_tokenizer_cursor **cursor)
{
    auto *pairs = new (std::nothrow) PairCursor;
    if (!pairs)
        return SQLITE_NOMEM;
    if (!input)
        input = "";
    if (bytes < 0)
        bytes = int(std::strlen(input));
    pairs->base.pTokenizer = tokenizer;
    pairs->inputBytes = bytes;
    // Folded as the register's Like folds a stored text.
    if (std::memchr(input, 0xC0, size_t(bytes))) {
        const QByteArray text = unescaped(input, bytes);
        TextMatch::fold(text.constData(), int(text.size()), pairs->codes);
    } else {
        TextMatch::fold(input, bytes, pairs->codes);
    }
    *cursor = &pairs->base;
    return SQLITE_OK;
}

int tokenizerClose(sqlite3_tokenizer_cursor *cursor)
{
    delete reinterpret_cast<PairCursor *>(cursor);
    return SQLITE_OK;
}

// Token n: code points n and n + 1, at position n. Offsets span the whole input, so that a
// query's phrase never reads a '*' or '^' beside a token as an operator.
int tokenizerNext(sqlite3_tokenizer_cursor *cursor, const char **token, int *bytes, int *start, int *end,
                  int *position)
{
    auto *pairs = reinterpret_cast<PairCursor *>(cursor);
    if (pairs->next + 1 >= pairs->codes.size())
        return SQLITE_DONE;
    const int first = putCode(pairs->token, pairs->codes[pairs->next]);
    *bytes = first + putCode(pairs->token + first, pairs->codes[pairs->next + 1]);
    *token = pairs->token;
    *start = 0;
    *end = pairs->inputBytes;
    *position = pairs->next;
    ++pairs->next;
    return SQLITE_OK;
}

const sqlite3_tokenizer_module g_module = {0,
                                           tokenizerCreate,
                                           tokenizerDestroy,
                                           tokenizerOpen,
                                           tokenizerClose,
                                           tokenizerNext,
                                           nullptr};

// ---- upkeep ----

QString fieldList()
{
    return QStringLiteral(R"("档案号", "文件名", "文件说明", "参考说明")");
}

std::optional<qint64> typeKey(Database &db, const QString &type)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT rowid FROM "Catalog" WHERE "Name" = ?)"), {type});
    if (!statement.next())
        return std::nullopt;
    return statement.integer(0);
}

void removeDocuments(Database &db, const QList<qint64> &ids)
{
    Statement remove = db.prepare(QStringLiteral(R"(DELETE FROM "DetailText" WHERE docid = ?)"));
    for (const qint64 id : ids) {
        remove.reset();
        remove.bind(1, id);
        remove.exec();
    }
}

} // namespace

QString createStatement()
{
    // matchinfo=fts3: no table of document sizes, which nothing here reads.
    return QStringLiteral(R"(CREATE VIRTUAL TABLE "DetailText" USING fts4()") + fieldList() +
           QStringLiteral(", matchinfo=fts3, tokenize=") + QLatin1String(TokenizerName) + QLatin1Char(')');
}

QStringList tables()
{
    return {Table, Table + QStringLiteral("_content"), Table + QStringLiteral("_segments"),
            Table + QStringLiteral("_segdir"), Table + QStringLiteral("_stat")};
}

void registerTokenizer(sqlite3 *db)
{
    // Registering hands the engine a pointer: allowed only for this one statement.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts3_tokenizer(?1, ?2)", -1, &statement, nullptr) == SQLITE_OK) {
        const sqlite3_tokenizer_module *module = &g_module;
        sqlite3_bind_text(statement, 1, TokenizerName, -1, SQLITE_STATIC);
        sqlite3_bind_blob(statement, 2, &module, int(sizeof module), SQLITE_TRANSIENT);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
}

bool present(const Database &db)
{
    return db.hasTable(Table);
}

qint64 documentId(qint64 typeKey, qint64 row)
{
    return (typeKey << RowBits) | row;
}

qint64 typeKeyOf(qint64 documentId)
{
    return documentId >> RowBits;
}

qint64 rowOf(qint64 documentId)
{
    return documentId & RowMask;
}

std::optional<QString> query(const QString &text)
{
    if (TextMatch::fold(text).size() < 2 || text.contains(QLatin1Char('"')) || text.contains(QChar(0)) ||
        text.startsWith(QChar(0xFEFF)))
        return std::nullopt;
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void addRecord(Database &db, qint64 row, const QString &type, const std::array<QString, 4> &fields)
{
    if (!present(db))
        return;
    const std::optional<qint64> key = typeKey(db, type);
    if (!key)
        return; // no such type: the write fails at its commit
    if (row < 0 || row > RowMask || *key < 0 || *key > (std::numeric_limits<qint64>::max() >> RowBits))
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("text index: row out of range"));
    Statement insert = db.prepare(QStringLiteral(R"(INSERT INTO "DetailText" (docid, )") + fieldList() +
                                  QStringLiteral(") VALUES (?, ?, ?, ?, ?)"));
    insert.bind(1, documentId(*key, row));
    for (int i = 0; i < 4; ++i)
        insert.bindUtf8(i + 2, escaped(fields[size_t(i)]));
    insert.exec();
}

void removeRecords(Database &db, const QString &type, const QString &number)
{
    if (!present(db))
        return;
    QList<qint64> ids;
    Statement rows = db.prepare(
        QStringLiteral(R"(SELECT c.rowid, d.rowid FROM "Detail" AS d JOIN "Catalog" AS c ON c."Name" = d."Name" )"
                       R"(WHERE d."Name" = ?1 AND d."档案号" = ?2)"),
        {type, number});
    while (rows.next())
        ids << documentId(rows.integer(0), rows.integer(1));
    removeDocuments(db, ids);
}

void removeType(Database &db, const QString &type)
{
    if (!present(db))
        return;
    const std::optional<qint64> key = typeKey(db, type);
    if (!key)
        return;
    Statement remove = db.prepare(QStringLiteral(R"(DELETE FROM "DetailText" WHERE docid BETWEEN ? AND ?)"));
    remove.bind(1, documentId(*key, 0)).bind(2, documentId(*key, RowMask));
    remove.exec();
}

qint64 lastRow(Database &db)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT max(rowid) FROM "Detail")"));
    return statement.next() && !statement.isNull(0) ? statement.integer(0) : -1;
}

void addRecordsAfter(Database &db, qint64 after)
{
    if (!present(db))
        return;
    TypeNames keys;
    {
        Statement types = db.prepare(QStringLiteral(R"(SELECT rowid, "Name" FROM "Catalog")"));
        while (types.next())
            keys.add(types.text(1), types.integer(0));
    }
    // One pass over Detail in its order; the types found in memory, not per row in Catalog.
    Statement rows = db.prepare(QStringLiteral(R"(SELECT rowid, "Name", )") + fieldList() +
                                QStringLiteral(R"( FROM "Detail" WHERE rowid > ?)"));
    rows.bind(1, after);
    Statement insert = db.prepare(QStringLiteral(R"(INSERT INTO "DetailText" (docid, )") + fieldList() +
                                  QStringLiteral(") VALUES (?, ?, ?, ?, ?)"));
    while (rows.next()) {
        const qint64 key = keys.find(rows.utf8(1));
        const qint64 row = rows.integer(0);
        if (key < 0 || row < 0 || row > RowMask)
            continue;
        insert.reset();
        insert.bind(1, documentId(key, row));
        for (int i = 0; i < 4; ++i)
            insert.bindUtf8(i + 2, escaped(rows.text(i + 2)));
        insert.exec();
    }
}

void rebuild(Database &db)
{
    if (!present(db))
        return;
    db.exec(QStringLiteral(R"(DELETE FROM "DetailText")"));
    addRecordsAfter(db, std::numeric_limits<qint64>::min());
    // One segment: later writes add small ones beside it instead of merging into it.
    db.exec(QStringLiteral(R"(INSERT INTO "DetailText" ("DetailText") VALUES ('optimize'))"));
}

} // namespace TextIndex
