#include "data/Database.h"

#include "data/ConnectString.h"
#include "data/KeyCache.h"
#include "data/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

int g_busyTimeoutMs = 5000;
// SQLCipher keeps a 16-byte salt at the start of the file; with it we key later opens with
// the raw page key and skip the password derivation.
constexpr int SaltBytes = 16;

QString engineMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

int unicodeNoCase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    const QString left = QString::fromUtf8(static_cast<const char *>(a), lengthA);
    const QString right = QString::fromUtf8(static_cast<const char *>(b), lengthB);
    return TextMatch::compare(left, right);
}

// A Like pattern, compiled once per statement: '%' any run, '_' one character, the escape
// character makes the next one literal. Characters are case-folded code points.
struct LikePattern {
    struct Token {
        enum Kind { Any, One, Literal } kind;
        uint c;
    };
    QList<Token> tokens;
};

// Case-folded code points of a text; plain ASCII, the common case, skips the conversions.
void foldInto(const char *bytes, int size, QList<uint> &out)
{
    out.clear();
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii) {
        out.reserve(size);
        for (int i = 0; i < size; ++i) {
            const char c = bytes[i];
            out.append(uint(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        }
        return;
    }
    out = QString::fromUtf8(bytes, size).toCaseFolded().toUcs4();
}

void foldInto(sqlite3_value *value, QList<uint> &out)
{
    foldInto(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value), out);
}

LikePattern *compile(sqlite3_value *patternValue, uint escape)
{
    QList<uint> pattern;
    foldInto(patternValue, pattern);
    auto *compiled = new LikePattern;
    compiled->tokens.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const uint c = pattern[i];
        if (escape != 0 && c == escape && i + 1 < pattern.size())
            compiled->tokens.append({LikePattern::Token::Literal, pattern[++i]});
        else if (c == '%')
            compiled->tokens.append({LikePattern::Token::Any, 0});
        else if (c == '_')
            compiled->tokens.append({LikePattern::Token::One, 0});
        else
            compiled->tokens.append({LikePattern::Token::Literal, c});
    }
    return compiled;
}

// Iterative, so that no pattern can make it take exponential time.
bool likeMatch(const LikePattern &pattern, const QList<uint> &text)
{
    using Token = LikePattern::Token;
    const QList<Token> &tokens = pattern.tokens;
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < tokens.size()
            && (tokens[p].kind == Token::One || (tokens[p].kind == Token::Literal && tokens[p].c == text[t]))) {
            ++p;
            ++t;
        } else if (p < tokens.size() && tokens[p].kind == Token::Any) {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < tokens.size() && tokens[p].kind == Token::Any)
        ++p;
    return p == tokens.size();
}

void unicodeLike(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    }
    uint escape = 0;
    if (argc == 3) {
        QList<uint> e;
        foldInto(argv[2], e);
        if (e.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.first();
    }
    // The bound pattern stays the same for every row: the engine keeps the compiled form.
    auto *pattern = static_cast<LikePattern *>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        pattern = compile(argv[0], escape);
        sqlite3_set_auxdata(context, 0, pattern, [](void *p) { delete static_cast<LikePattern *>(p); });
        pattern = static_cast<LikePattern *>(sqlite3_get_auxdata(context, 0));
        if (!pattern) { // the engine could not keep it: match once with a fresh one
            std::unique_ptr<LikePattern> once(compile(argv[0], escape));
            QList<uint> text;
            foldInto(argv[1], text);
            sqlite3_result_int(context, likeMatch(*once, text) ? 1 : 0);
            return;
        }
    }
    thread_local QList<uint> text;
    foldInto(argv[1], text);
    sqlite3_result_int(context, likeMatch(*pattern, text) ? 1 : 0);
}

bool hasPlainSqliteHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

void keyConnection(sqlite3 *db, const QString &path, const QByteArray &password)
{
    QByteArray salt;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            salt = file.read(SaltBytes);
    }
    int rc = SQLITE_OK;
    const QByteArray key = salt.size() == SaltBytes ? KeyCache::key(password, salt) : QByteArray();
    if (!key.isEmpty()) {
        const QByteArray raw = "x'" + key.toHex() + "'";
        rc = sqlite3_key(db, raw.constData(), int(raw.size()));
    } else {
        rc = sqlite3_key(db, password.constData(), int(password.size()));
    }
    if (rc != SQLITE_OK)
        Database::raise(db, rc, QStringLiteral("key"));
}

} // namespace

// ---- TextMatch ----

namespace TextMatch {

QString containsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

int compare(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded < 0 ? -1 : (folded > 0 ? 1 : 0);
}

} // namespace TextMatch

// ---- Statement ----

Statement::Statement(sqlite3 *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}

Statement::Statement(Statement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Database::raise(m_db, rc, QStringLiteral("bind"));
    return *this;
}

Statement &Statement::bindAll(std::initializer_list<QString> values)
{
    int index = 1;
    for (const QString &value : values)
        bind(index++, value);
    return *this;
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Database::raise(m_db, rc, QStringLiteral("step"));
}

void Statement::exec()
{
    while (next()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
}

// ---- Database ----

void Database::raise(sqlite3 *db, int code, const QString &what)
{
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    const QString message = what + QStringLiteral(": ") + engineMessage(db);
    using Kind = DatabaseError::Kind;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw DatabaseError(Kind::Busy, message);
    case SQLITE_READONLY:
    case SQLITE_PERM:
        throw DatabaseError(Kind::ReadOnly, message);
    case SQLITE_CONSTRAINT:
        if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw DatabaseError(Kind::Duplicate, message);
        throw DatabaseError(Kind::Constraint, message);
    case SQLITE_NOTADB:
        throw DatabaseError(Kind::WrongPassword, message);
    case SQLITE_CORRUPT:
        throw DatabaseError(Kind::NotARegister, message);
    case SQLITE_IOERR:
    case SQLITE_FULL:
        throw DatabaseError(Kind::Io, message);
    case SQLITE_CANTOPEN:
        throw DatabaseError(Kind::Missing, message);
    case SQLITE_ERROR:
        if (message.contains(QLatin1String("no such table"))
            || message.contains(QLatin1String("no such column"))
            || message.contains(QLatin1String("has no column named")))
            throw DatabaseError(Kind::NotARegister, message);
        throw DatabaseError(Kind::Other, message);
    default:
        throw DatabaseError(Kind::Other, message);
    }
}

Database Database::open(const QString &path, const QString &connectString)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw DatabaseError(DatabaseError::Kind::Missing, QStringLiteral("no file: ") + path);
    if (!info.isFile())
        throw DatabaseError(DatabaseError::Kind::NotAFile, QStringLiteral("not a file: ") + path);

    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK)
        raise(raw, rc, QStringLiteral("open"));

    keyConnection(raw, path, ConnectString::password(connectString).toUtf8());
    db.configure();

    // The key shows only at the first read.
    QStringList tables;
    try {
        tables = db.tableNames();
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::WrongPassword && hasPlainSqliteHeader(path))
            throw DatabaseError(DatabaseError::Kind::NotARegister, error.detail());
        throw;
    }
    for (const char *table : {"Catalog", "Detail", "Config", "User"}) {
        if (!tables.contains(QLatin1String(table), Qt::CaseInsensitive))
            throw DatabaseError(DatabaseError::Kind::NotARegister,
                                QStringLiteral("missing table ") + QLatin1String(table));
    }
    // The engine takes an unknown double-quoted name for a text, so a table without a column
    // it is read by would answer wrongly instead of failing: such a file is no register.
    const auto requireColumns = [&db](const QString &table, const QStringList &columns) {
        const QStringList present = db.columnNames(table);
        for (const QString &column : columns)
            if (!present.contains(column, Qt::CaseInsensitive))
                throw DatabaseError(DatabaseError::Kind::NotARegister,
                                    QStringLiteral("missing column ") + table + QLatin1Char('.') + column);
    };
    requireColumns(Schema::Catalog, {Schema::TypeName});
    requireColumns(Schema::Detail, {Schema::ArchiveNo, Schema::FileName, Schema::Description, Schema::Notes,
                                    Schema::TypeName});
    return db;
}

Database Database::create(const QString &path, const QString &password)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DatabaseError(QFileInfo::exists(path) ? DatabaseError::Kind::Duplicate
                                                    : DatabaseError::Kind::ReadOnly,
                            QStringLiteral("cannot create ") + path);
    file.close();

    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK)
        raise(raw, rc, QStringLiteral("create"));
    const QByteArray utf8 = password.toUtf8();
    const int keyed = sqlite3_key(raw, utf8.constData(), int(utf8.size()));
    if (keyed != SQLITE_OK)
        raise(raw, keyed, QStringLiteral("key"));
    db.configure();
    db.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    return db;
}

void Database::configure()
{
    sqlite3_busy_timeout(m_db, g_busyTimeoutMs);
    // Neither pragma touches the file, so a wrong key does not show here.
    sqlite3_exec(m_db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(m_db, "UNOCASE", SQLITE_UTF8, nullptr, unicodeNoCase, nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(m_db, "like", 2, flags, nullptr, unicodeLike, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(m_db, "like", 3, flags, nullptr, unicodeLike, nullptr, nullptr,
                               nullptr);
}

void Database::setBusyTimeout(int milliseconds)
{
    g_busyTimeoutMs = milliseconds;
}

Database::Database(Database &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Database::~Database()
{
    close();
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

Statement Database::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        raise(m_db, rc, QStringLiteral("prepare"));
    }
    return Statement(m_db, stmt);
}

Statement Database::prepare(const QString &sql, std::initializer_list<QString> values)
{
    Statement statement = prepare(sql);
    statement.bindAll(values);
    return statement;
}

void Database::exec(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        raise(m_db, rc, QStringLiteral("exec"));
}

QStringList Database::tableNames()
{
    QStringList names;
    Statement statement = prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    while (statement.next())
        names << statement.text(0);
    return names;
}

QStringList Database::columnNames(const QString &table)
{
    QStringList names;
    // PRAGMA takes no parameters: the name goes in as a quoted identifier.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    Statement statement = prepare(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted));
    while (statement.next())
        names << statement.text(1);
    return names;
}

// ---- Transaction ----

Transaction::Transaction(Database &db) : m_db(db)
{
    // IMMEDIATE takes the write lock at once, so two instances never deadlock upgrading.
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (!m_done && m_db.handle())
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec(QStringLiteral("COMMIT"));
    m_done = true;
}
