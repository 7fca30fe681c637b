#include "data/Database.h"

#include "data/ConnectString.h"
#include "data/DocumentIndex.h"
#include "data/PinyinIndex.h"
#include "data/Guard.h"
#include "data/KeyCache.h"
#include "data/OwnSchema.h"
#include "data/PageCipher.h"
#include "data/RegisterFile.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"
#include "data/ServerStatement.h"
#include "data/TextIndex.h"
#include "documents/DocumentStore.h"
#include "documents/Pinyin.h"

#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QHash>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SQLCipher keeps a 16-byte salt at the start of the file; with it we key later opens with
// the raw page key and skip the password derivation.
constexpr int SaltBytes = 16;

std::function<void(Database &)> g_connectionHook;

QString engineMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

int unicodeNoCase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    return TextMatch::compareUtf8(QByteArrayView(static_cast<const char *>(a), lengthA),
                                  QByteArrayView(static_cast<const char *>(b), lengthB));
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

void foldInto(sqlite3_value *value, QList<uint> &out)
{
    TextMatch::fold(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value), out);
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

// The engine's own file of the connection: reading through it takes no descriptor of ours,
// whose closing would drop the locks the engine holds on the file.
sqlite3_file *engineFile(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

bool readEngineFile(sqlite3_file *file, qint64 offset, char *data, int size)
{
    return file->pMethods->xRead(file, data, size, offset) == SQLITE_OK;
}

// The first bytes of the file now at `path`, read through the engine's own file layer, which
// keeps a descriptor open while the engine holds locks on that file in this process (a
// descriptor of ours, closed, would drop them). None when it is missing, shorter or no file.
QByteArray headOf(const QString &path, int size)
{
    // At a pipe the open would wait for a writer: only a plain file has a head to read.
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || !QFileInfo(path).isFile())
        return {};
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<char[]> storage(new char[std::size_t(vfs->szOsFile)]());
    auto *file = reinterpret_cast<sqlite3_file *>(storage.get());
    int flags = 0;
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) != SQLITE_OK) {
        if (file->pMethods)
            file->pMethods->xClose(file);
        return {};
    }
    QByteArray head(size, '\0');
    sqlite3_int64 length = 0;
    if (file->pMethods->xFileSize(file, &length) != SQLITE_OK || length < size
        || !readEngineFile(file, 0, head.data(), size))
        head.clear();
    file->pMethods->xClose(file);
    return head;
}

// The engine opens the files beside a register (its journal; the write-ahead log and its
// index that a header may ask for) by name and through a link: whoever can write the folder
// could have its writes go into a file of their choosing. These open as plain files of their
// own or not at all.
using EngineOpen = int (*)(const char *, int, int);
EngineOpen g_engineOpen = nullptr;

int openBeside(const char *name, int flags, int mode)
{
    const std::string_view file(name ? name : "");
    if (!file.ends_with("-journal") && !file.ends_with("-wal") && !file.ends_with("-shm"))
        return g_engineOpen(name, flags, mode);
    const int fd = ::open(name, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0)
        return fd;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// What stands where the journal goes and is no file of its own is said at once, as the
// medium's fault: a folder or a pipe fails the writes, a link the engine's open of it (but as
// a file not found), and our own look for a dead writer's journal would wait at a pipe.
void refuseJournalBeside(const QString &path)
{
    const QFileInfo journal(path + QStringLiteral("-journal"));
    if (journal.isSymLink() || (journal.exists() && !journal.isFile()))
        throw DatabaseError(DatabaseError::Kind::Io, QStringLiteral("not a file of its own: ") + journal.filePath());
}

void guardOpensBeside()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
        if (!vfs || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return;
        g_engineOpen = reinterpret_cast<EngineOpen>(vfs->xGetSystemCall(vfs, "open"));
        if (g_engineOpen)
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openBeside));
    });
}

// pinyin(query, text): whether the text's Han characters match the query (Pinyin::queryForm)
// by their readings.
void pinyinMatch(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const QByteArray query(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    sqlite3_result_int(context, Pinyin::matches(query, text, sqlite3_value_bytes(argv[1])) ? 1 : 0);
}

// holds(text, part): whether the text's bytes hold the part's. For a part that is one whole
// character, what instr(text, part) > 0 tells, without a comparison at every character.
void holdsBytes(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const unsigned char *text = sqlite3_value_text(argv[0]);
    const int textBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char *part = sqlite3_value_text(argv[1]);
    const int partBytes = sqlite3_value_bytes(argv[1]);
    if (!text || !part) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, memmem(text, size_t(textBytes), part, size_t(partBytes)) != nullptr ? 1 : 0);
}

// Every connection, the scratch one of the schema reference included, compares texts so.
void registerTextFunctions(sqlite3 *db)
{
    sqlite3_create_collation_v2(db, "UNOCASE", SQLITE_UTF8, nullptr, unicodeNoCase, nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "like", 2, flags, nullptr, unicodeLike, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "like", 3, flags, nullptr, unicodeLike, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "pinyin", 2, flags, nullptr, pinyinMatch, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "holds", 2, flags, nullptr, holdsBytes, nullptr, nullptr, nullptr);
}

const OwnSchema::Reference &ownSchema()
{
    return OwnSchema::reference(&registerTextFunctions);
}

// A shared lock taken on the engine's file while the object list is checked, so that no
// instance commits between our reading of the list and the engine's.
class SharedLock {
public:
    explicit SharedLock(sqlite3_file *file) : m_file(file) {}
    ~SharedLock() { release(); }
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

    bool take(int timeoutMs)
    {
        for (int waited = 0;; waited += 10) {
            if (m_file->pMethods->xLock(m_file, SQLITE_LOCK_SHARED) == SQLITE_OK)
                return m_held = true;
            if (waited >= timeoutMs)
                return false;
            sqlite3_sleep(10);
        }
    }
    // The engine drops it with its own at the end of its first read; this only makes sure.
    void release()
    {
        if (m_held)
            m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
        m_held = false;
    }
    // A journal left by a writer that died, as the engine tells it (no writer holds the
    // file, its first byte is not zero): the engine rolls it back at its next read, which
    // changes the pages checked. The journal holds no lock of the engine's.
    bool hotJournalBeside(const QString &path) const
    {
        QFile journal(path + QStringLiteral("-journal"));
        char first = 0;
        int reserved = 0;
        return journal.open(QIODevice::ReadOnly) && journal.getChar(&first) && first != 0
               && m_file->pMethods->xCheckReservedLock(m_file, &reserved) == SQLITE_OK && reserved == 0;
    }

private:
    sqlite3_file *m_file;
    bool m_held = false;
};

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

namespace {

// The text from `from` on, decoded as QString::fromUtf8 decodes the whole of it (which
// drops a mark at the very start only), into a buffer kept per thread.
QStringView decoded(QByteArrayView text, qsizetype from, QVarLengthArray<QChar, 256> &buffer)
{
    text = text.sliced(from);
    buffer.resize(text.size());
    QStringDecoder decoder(QStringDecoder::Utf8, from == 0 ? QStringDecoder::Flag::Stateless
                                                           : QStringDecoder::Flag::Stateless
                                                                 | QStringDecoder::Flag::ConvertInitialBom);
    QChar *end = decoder.appendToBuffer(buffer.data(), text);
    return QStringView(buffer.data(), end - buffer.data());
}

} // namespace

int compareUtf8(QByteArrayView a, QByteArrayView b)
{
    // The engine compares millions of keys in a check of the file: the common plain ASCII
    // start folds byte by byte, the rest is decoded without allocating.
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    for (; i < common; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if ((x | y) & 0x80)
            break;
        x = (x >= 'A' && x <= 'Z') ? x + ('a' - 'A') : x;
        y = (y >= 'A' && y <= 'Z') ? y + ('a' - 'A') : y;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i == common) {
        if (a.size() == b.size())
            return 0;
        // More bytes are more characters, but for a mark at the very start, which goes.
        const QByteArrayView longer = a.size() > b.size() ? a : b;
        if (i > 0 || !(static_cast<unsigned char>(longer[i]) & 0x80))
            return a.size() < b.size() ? -1 : 1;
    }
    thread_local QVarLengthArray<QChar, 256> left;
    thread_local QVarLengthArray<QChar, 256> right;
    const int folded = decoded(a, i, left).compare(decoded(b, i, right), Qt::CaseInsensitive);
    return folded < 0 ? -1 : (folded > 0 ? 1 : 0);
}

void fold(const char *bytes, int size, QList<uint> &out)
{
    // Plain ASCII, the common case, skips the conversions.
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

QList<uint> fold(const QString &text)
{
    // As the Like sees it inside its pattern: the bound UTF-8, a leading mark kept.
    const QByteArray bytes = '%' + text.toUtf8();
    QList<uint> folded;
    fold(bytes.constData(), int(bytes.size()), folded);
    folded.removeFirst();
    return folded;
}

QList<uint> sameLetter(uint c)
{
    // The code points that fold to another, by what they fold to: looked through once.
    static const QHash<uint, QList<uint>> others = [] {
        QHash<uint, QList<uint>> found;
        for (uint u = 0; u <= 0x10FFFF; ++u) {
            if ((u < 0xD800 || u > 0xDFFF) && QChar::toCaseFolded(u) != u)
                found[QChar::toCaseFolded(u)].append(u);
        }
        return found;
    }();
    const uint folded = QChar::toCaseFolded(c);
    QList<uint> letters = others.value(folded);
    if ((folded < 0xD800 || folded > 0xDFFF) && QChar::toCaseFolded(folded) == folded)
        letters.insert(std::lower_bound(letters.begin(), letters.end(), folded), folded);
    return letters;
}

} // namespace TextMatch

// ---- Statement ----

Statement::Statement(sqlite3 *db, sqlite3_stmt *stmt, Guard *guard) : m_db(db), m_stmt(stmt), m_guard(guard) {}

Statement::Statement(std::unique_ptr<ServerStatement> server) : m_server(std::move(server)) {}

Statement::Statement(Statement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_guard(std::exchange(other.m_guard, nullptr)), m_server(std::move(other.m_server))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_guard = std::exchange(other.m_guard, nullptr);
        m_server = std::move(other.m_server);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, const QString &value)
{
    if (m_server) {
        m_server->bind(index, value);
        return *this;
    }
    const QByteArray utf8 = value.toUtf8();
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Database::raise(m_db, rc, QStringLiteral("bind"));
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    if (m_server) {
        m_server->bind(index, QString::number(value));
        return *this;
    }
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        Database::raise(m_db, rc, QStringLiteral("bind"));
    return *this;
}

Statement &Statement::bindUtf8(int index, const QByteArray &text)
{
    if (m_server) {
        m_server->bind(index, QString::fromUtf8(text));
        return *this;
    }
    const int rc = sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Database::raise(m_db, rc, QStringLiteral("bind"));
    return *this;
}

Statement &Statement::bindBlob(int index, const QByteArray &bytes)
{
    // No table of a server register holds bytes.
    if (m_server)
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("bytes bound on a server"));
    const int rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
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
    if (m_server)
        return m_server->next();
    if (m_guard)
        m_guard->start();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Database::raise(m_db, rc, QStringLiteral("step"));
}

void Statement::exec()
{
    if (m_server) {
        m_server->run();
        return;
    }
    while (next()) {
    }
}

void Statement::reset()
{
    if (m_server) {
        m_server->reset();
        return;
    }
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    if (m_server)
        return m_server->columnCount();
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const
{
    if (m_server)
        return m_server->isNull(column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    return QString::fromUtf8(utf8(column));
}

QByteArrayView Statement::utf8(int column) const
{
    if (m_server)
        return m_server->utf8(column);
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!bytes)
        return {};
    return QByteArrayView(bytes, sqlite3_column_bytes(m_stmt, column));
}

qint64 Statement::integer(int column) const
{
    if (m_server)
        return m_server->text(column).toLongLong();
    return sqlite3_column_int64(m_stmt, column);
}

QByteArrayView Statement::bytes(int column) const
{
    if (m_server)
        return m_server->utf8(column);
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

QByteArray Statement::blob(int column) const
{
    if (m_server)
        return m_server->utf8(column).toByteArray();
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return bytes ? QByteArray(bytes, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

// ---- Database ----

void Database::raise(sqlite3 *db, int code, const QString &what)
{
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    const QString message = what + QStringLiteral(": ") + engineMessage(db);
    using Kind = DatabaseError::Kind;
    if (Guard::refusedSinceStart() && ((code & 0xff) == SQLITE_ERROR || (code & 0xff) == SQLITE_AUTH))
        throw DatabaseError(Kind::Foreign, message + QStringLiteral(" (") + Guard::lastRefusal() + QLatin1Char(')'));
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
    case SQLITE_AUTH:
        throw DatabaseError(Kind::Foreign, message);
    case SQLITE_INTERRUPT:
        throw DatabaseError(Kind::TimedOut, message);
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

Database Database::connect(const QString &path)
{
    refuseJournalBeside(path);
    guardOpensBeside();
    PageCipher::install();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK)
        raise(raw, rc, QStringLiteral("open"));
    db.m_guard = std::make_unique<Guard>(raw, Guard::Trust::Register, ownSchema().tables);
    registerTextFunctions(raw);
    return db;
}

QByteArray Database::salt()
{
    QByteArray salt(SaltBytes, '\0');
    sqlite3_file *file = engineFile(m_db);
    if (!file || !readEngineFile(file, 0, salt.data(), SaltBytes))
        return {};
    return salt;
}

void Database::key(const QByteArray &key)
{
    const QByteArray raw = "x'" + key.toHex() + "'";
    const int rc = sqlite3_key(m_db, raw.constData(), int(raw.size()));
    if (rc != SQLITE_OK)
        raise(m_db, rc, QStringLiteral("key"));
}

Database Database::open(const QString &path, const QString &connectString)
{
    if (const std::optional<ServerAddress> address = ServerAddress::parse(path))
        return openServer(*address, connectString);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw DatabaseError(DatabaseError::Kind::Missing, QStringLiteral("no file: ") + path);
    if (!info.isFile())
        throw DatabaseError(DatabaseError::Kind::NotAFile, QStringLiteral("not a file: ") + path);

    const QByteArray password = ConnectString::password(connectString).toUtf8();
    Database db = connect(path);
    const QByteArray salt = db.salt();
    if (salt.isEmpty()) {
        // Too short to hold a salt: keyed the engine's way, it is empty or unreadable.
        const int rc = sqlite3_key(db.m_db, password.constData(), int(password.size()));
        if (rc != SQLITE_OK)
            raise(db.m_db, rc, QStringLiteral("key"));
        db.verify(path, QByteArray());
    } else {
        // A kept key that fails is derived again once; a key is kept only once it opened the file.
        QByteArray key = KeyCache::kept(password, salt);
        const bool wasKept = !key.isEmpty();
        if (!wasKept)
            key = KeyCache::derive(password, salt);
        try {
            db.keyPaged(key);
            db.verify(path, key);
        } catch (const DatabaseError &error) {
            if (!wasKept || error.kind() != DatabaseError::Kind::WrongPassword)
                throw;
            KeyCache::forget(password, salt);
            const QByteArray derived = KeyCache::derive(password, salt);
            if (derived == key)
                throw;
            key = derived;
            db = connect(path);
            db.keyPaged(key);
            db.verify(path, key);
            KeyCache::keep(password, salt, key);
        }
        if (!wasKept)
            KeyCache::keep(password, salt, key);
        db.m_key = key;
    }
    db.m_path = path;
    db.m_identity = salt;
    db.configure();
    if (g_connectionHook)
        db.m_guard->trusted([&db] { g_connectionHook(db); });
    return db;
}

Database Database::sibling() const
{
    if (m_server || m_path.isEmpty() || m_key.isEmpty())
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("no second connection to this register"));
    Database db = connect(m_path);
    // Beside this one's read it never waits: a lock it cannot share at once is a writer's
    // that waits for this one, and the caller reads without the sibling instead.
    sqlite3_busy_timeout(db.m_db, 0);
    db.keyPaged(m_key);
    db.verify(m_path, m_key, 0);
    if (db.salt() != m_identity)
        throw DatabaseError(DatabaseError::Kind::Replaced, QStringLiteral("another file at ") + m_path);
    db.m_path = m_path;
    db.m_identity = m_identity;
    db.m_key = m_key;
    db.configure();
    return db;
}

// Registers are made with 4 KB pages now, earlier ones have 1 KB pages: the size is the one
// page 1 passes its check with under this key (one page read, no key derivation). Without
// such a page (another key, a file being written) the likelier size for the file's length,
// and the open fails as it would.
void Database::keyPaged(const QByteArray &key)
{
    this->key(key);
    int pageSize = 0;
    sqlite3_file *file = engineFile(m_db);
    sqlite3_int64 size = 0;
    if (file && file->pMethods->xFileSize(file, &size) == SQLITE_OK && size > 0) {
        const std::optional<RegisterFile::CipherPages> pages = RegisterFile::CipherPages::open(
            [file](qint64 offset, char *data, int bytes) { return readEngineFile(file, offset, data, bytes); }, size,
            key);
        if (pages)
            pageSize = pages->pageSize();
        else
            pageSize = size % PageSize != 0 ? EarlierPageSize : PageSize;
    }
    if (pageSize == 0)
        pageSize = PageSize;
    exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(pageSize));
}

// The key shows at the first read: the header, which also rolls back a journal a dead writer
// left, and needs no object list. Then the list, read from the pages, must be ours before
// the engine parses it.
void Database::verify(const QString &path, const QByteArray &key, int waitMs)
{
    try {
        exec(QStringLiteral("PRAGMA user_version"));
    } catch (const DatabaseError &error) {
        // An unencrypted file starts with the engine's own words where a register has its salt.
        if (error.kind() == DatabaseError::Kind::WrongPassword && salt() == QByteArray("SQLite format 3\0", 16))
            throw DatabaseError(DatabaseError::Kind::NotARegister, error.detail());
        throw;
    }
    checkObjects(path, key, waitMs < 0 ? Guard::busyTimeout() : waitMs);
}

void Database::checkObjects(const QString &path, const QByteArray &key, int waitMs)
{
    using Kind = DatabaseError::Kind;
    sqlite3_file *file = engineFile(m_db);
    if (!file)
        throw DatabaseError(Kind::Io, QStringLiteral("no file under the connection"));
    SharedLock lock(file);
    for (int attempt = 0;; ++attempt) {
        if (!lock.take(waitMs))
            throw DatabaseError(Kind::Busy, QStringLiteral("the file stays locked"));
        if (!lock.hotJournalBeside(path))
            break;
        lock.release();
        if (attempt == 3)
            throw DatabaseError(Kind::Busy, QStringLiteral("a journal keeps coming back"));
        exec(QStringLiteral("PRAGMA user_version"));
    }

    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw DatabaseError(Kind::Io, QStringLiteral("file size"));
    std::optional<QList<RegisterFile::SchemaRow>> rows;
    if (size == 0) {
        rows = QList<RegisterFile::SchemaRow>();
    } else {
        std::optional<RegisterFile::CipherPages> pages = RegisterFile::CipherPages::open(
            [file](qint64 offset, char *data, int bytes) { return readEngineFile(file, offset, data, bytes); }, size,
            key);
        if (pages)
            rows = RegisterFile::readSchema(*pages);
    }
    if (!rows)
        throw DatabaseError(Kind::NotARegister, QStringLiteral("the object list cannot be read from the pages"));
    const auto judge = [](const QList<RegisterFile::SchemaRow> &list, const QString &where) {
        switch (OwnSchema::judge(list, ownSchema())) {
        case OwnSchema::Verdict::Ours:
            return;
        case OwnSchema::Verdict::Missing:
            throw DatabaseError(Kind::NotARegister, QStringLiteral("objects missing ") + where);
        case OwnSchema::Verdict::Foreign:
            throw DatabaseError(Kind::Foreign, QStringLiteral("objects not ours ") + where);
        }
    };
    judge(*rows, QStringLiteral("in the pages"));

    // The engine's own reading of the same list, under the same lock, must agree.
    QList<RegisterFile::SchemaRow> parsed;
    Statement statement = prepare(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"));
    while (statement.next()) {
        RegisterFile::SchemaRow row{statement.text(0), statement.text(1), statement.text(2), std::nullopt};
        if (!statement.isNull(3))
            row.sql = statement.text(3);
        parsed.append(row);
    }
    judge(parsed, QStringLiteral("as the engine reads them"));
}

Database Database::createFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw DatabaseError(QFileInfo::exists(path) ? DatabaseError::Kind::Duplicate
                                                    : DatabaseError::Kind::ReadOnly,
                            QStringLiteral("cannot create ") + path);
    file.close();

    guardOpensBeside();
    PageCipher::install();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK)
        raise(raw, rc, QStringLiteral("create"));
    db.m_guard = std::make_unique<Guard>(raw, Guard::Trust::Program, ownSchema().tables);
    registerTextFunctions(raw);
    return db;
}

Database Database::create(const QString &path, const QString &password, int pageSize)
{
    Database db = createFile(path);
    try {
        const QByteArray utf8 = password.toUtf8();
        const int keyed = sqlite3_key(db.m_db, utf8.constData(), int(utf8.size()));
        if (keyed != SQLITE_OK)
            raise(db.m_db, keyed, QStringLiteral("key"));
        db.exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(pageSize == EarlierPageSize ? EarlierPageSize : PageSize));
        db.configure();
        db.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (const DatabaseError &) {
        db.removeFile();
        throw;
    }
    return db;
}

void Database::removeFile()
{
    const QString file = QFile::decodeName(sqlite3_db_filename(m_db, "main"));
    close();
    QFile::remove(file + QStringLiteral("-journal"));
    QFile::remove(file);
}

Database Database::createCopyTarget(const QString &path, const QString &connectString, const QByteArray &salt,
                                    int pageSize)
{
    Database db = createFile(path);
    QByteArray fileSalt = salt;
    if (fileSalt.isEmpty()) {
        fileSalt.resize(SaltBytes);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(fileSalt.data()), SaltBytes / 4);
    }
    const QByteArray password = ConnectString::password(connectString).toUtf8();
    const QByteArray key = KeyCache::key(password, fileSalt);
    if (key.isEmpty() || fileSalt.size() != SaltBytes)
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("no page key for the copy"));
    // The raw key with its salt: the file is keyed exactly as the register is.
    const QByteArray raw = "x'" + key.toHex() + fileSalt.toHex() + "'";
    const int keyed = sqlite3_key(db.m_db, raw.constData(), int(raw.size()));
    if (keyed != SQLITE_OK)
        raise(db.m_db, keyed, QStringLiteral("key"));
    // The file opens with this key by construction: its check need not derive it again.
    if (salt.isEmpty())
        KeyCache::keep(password, fileSalt, key);
    db.configure();
    db.exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(pageSize));
    // The copy is flushed, checked and renamed whole by its maker: no journal of its own.
    db.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    return db;
}

QByteArray Database::identityOf(const QString &path)
{
    return headOf(path, SaltBytes);
}

bool Database::stillAtPath() const
{
    return m_path.isEmpty() || headOf(m_path, SaltBytes) == m_identity;
}

int Database::pageSize()
{
    Statement statement = prepare(QStringLiteral("PRAGMA cipher_page_size"));
    return statement.next() ? statement.text(0).toInt() : 0;
}

bool Database::hasTable(const QString &table)
{
    return tableNames().contains(table, Qt::CaseInsensitive);
}

QStringList Database::addMissingObjects()
{
    const QStringList present = [this] {
        QStringList names;
        Statement statement = prepare(QStringLiteral("SELECT name FROM sqlite_master"));
        while (statement.next())
            names << statement.text(0);
        return names;
    }();
    QStringList added;
    Transaction transaction(*this);
    m_guard->trusted([&] {
        // A pinyin index made with other readings is not read: made anew with these.
        bool textIndex = PinyinIndex::present(*this) && !PinyinIndex::usable(*this);
        for (const Schema::Object &object : Schema::objects()) {
            if (object.optional && !present.contains(object.name, Qt::CaseInsensitive)) {
                exec(object.sql);
                if (!object.seed.isEmpty())
                    exec(object.seed);
                // An empty index would answer every search with nothing.
                if (object.name == TextIndex::Table || object.name == PinyinIndex::Table)
                    textIndex = true;
                if (object.name == DocumentIndex::Table)
                    DocumentIndex::rebuild(*this);
                added << object.name;
            }
        }
        if (textIndex)
            TextIndex::rebuild(*this);
    });
    transaction.commit();
    return added;
}

// The engine parses the object list for the second pragma: never before the check.
void Database::configure()
{
    exec(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL"));
}

void Database::attach(const QString &name, Database &other, const QString &connectString)
{
    // The engine reads an attached file at once, with the default page size of the process:
    // set it for this one, then back.
    const char *pageSize = other.pageSize() == EarlierPageSize ? "PRAGMA cipher_default_page_size = 1024"
                                                               : "PRAGMA cipher_default_page_size = 4096";
    exec(QString::fromLatin1(pageSize));
    const auto restore = qScopeGuard([this] { exec(QStringLiteral("PRAGMA cipher_default_page_size = 1024")); });
    const QByteArray password = ConnectString::password(connectString).toUtf8();
    const QByteArray pageKey = other.identity().isEmpty() ? QByteArray() : KeyCache::key(password, other.identity());
    const QByteArray key = pageKey.isEmpty() ? password : "x'" + pageKey.toHex() + "'";
    Statement statement = prepare(QStringLiteral("ATTACH DATABASE ?1 AS ?2 KEY ?3"));
    statement.bind(1, other.path()).bind(2, name);
    const int rc = sqlite3_bind_blob(statement.m_stmt, 3, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        raise(m_db, rc, QStringLiteral("bind"));
    statement.exec();
}

void Database::releaseThread()
{
    PageCipher::releaseThread();
    OPENSSL_thread_stop();
}

void Database::setBusyTimeout(int milliseconds)
{
    Guard::setBusyTimeout(milliseconds);
}

void Database::setTimeLimit(int milliseconds)
{
    Guard::setTimeLimit(milliseconds);
}

void Database::setConnectionHook(std::function<void(Database &)> hook)
{
    g_connectionHook = std::move(hook);
}

int Database::changes() const
{
    if (m_server)
        return m_server->lastAffected();
    return m_db ? sqlite3_changes(m_db) : 0;
}

void Database::dropServerConnections()
{
    ServerPool::clear();
}

Database::Database(sqlite3 *db) : m_db(db) {}

Database::Database(std::unique_ptr<ServerConnection> server, QString poolKey)
    : m_server(std::move(server)), m_poolKey(std::move(poolKey))
{
}

Database Database::openServer(const ServerAddress &address, const QString &connectString)
{
    const QString user = ConnectString::user(connectString);
    const QString password = ConnectString::password(connectString);
    const QString key = ServerPool::key(address, user, password);
    std::unique_ptr<ServerConnection> connection = ServerPool::take(key);
    if (!connection) {
        connection = ServerConnection::connect(address, user, password, ServerPool::tlsRequired());
        // A fresh connection shows at once whether the database holds a register.
        connection->exec(QStringLiteral("SELECT dossiva.current_level()"), {});
    }
    connection->setLockTimeout(Guard::busyTimeout());
    return Database(std::move(connection), key);
}

Database::Database(Database &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_guard(std::move(other.m_guard)), m_path(std::move(other.m_path)),
      m_identity(std::move(other.m_identity)), m_key(std::move(other.m_key)), m_audit(std::move(other.m_audit)),
      m_server(std::move(other.m_server)),
      m_poolKey(std::move(other.m_poolKey)), m_writing(std::exchange(other.m_writing, false)),
      m_afterCommit(std::move(other.m_afterCommit))
{
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_guard = std::move(other.m_guard);
        m_path = std::move(other.m_path);
        m_identity = std::move(other.m_identity);
        m_key = std::move(other.m_key);
        m_audit = std::move(other.m_audit);
        m_server = std::move(other.m_server);
        m_poolKey = std::move(other.m_poolKey);
        m_writing = std::exchange(other.m_writing, false);
        m_afterCommit = std::move(other.m_afterCommit);
    }
    return *this;
}

Database::~Database()
{
    close();
}

void Database::close()
{
    if (!m_key.isEmpty()) {
        OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
        m_key.clear();
    }
    m_guard.reset();
    if (m_server)
        ServerPool::giveBack(m_poolKey, std::move(m_server));
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

Statement Database::prepare(const QString &sql)
{
    if (m_server)
        return Statement(std::make_unique<ServerStatement>(*m_server, sql));
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (m_guard)
        m_guard->start();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        raise(m_db, rc, QStringLiteral("prepare"));
    }
    return Statement(m_db, stmt, m_guard.get());
}

Statement Database::prepare(const QString &sql, std::initializer_list<QString> values)
{
    Statement statement = prepare(sql);
    statement.bindAll(values);
    return statement;
}

void Database::exec(const QString &sql)
{
    if (m_server) {
        m_server->run(ServerConnection::translate(sql));
        return;
    }
    char *error = nullptr;
    if (m_guard)
        m_guard->start();
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        raise(m_db, rc, QStringLiteral("exec"));
}

qint64 Database::lastInsertedRow() const
{
    // Only the file's text index asks, which a server register does not keep.
    return m_db ? sqlite3_last_insert_rowid(m_db) : -1;
}

QString Database::path() const
{
    const char *name = m_db ? sqlite3_db_filename(m_db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

QStringList Database::tableNames()
{
    if (m_server && m_server->tableNames())
        return *m_server->tableNames();
    QStringList names;
    Statement statement = prepare(m_server ? ServerStatement::TableNamesSql
                                           : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    while (statement.next())
        names << statement.text(0);
    if (m_server)
        m_server->tableNames() = names;
    return names;
}

QStringList Database::columnNames(const QString &table)
{
    QStringList names;
    if (m_server) {
        Statement statement = prepare(ServerStatement::ColumnNamesSql, {table});
        while (statement.next())
            names << statement.text(0);
        return names;
    }
    // PRAGMA takes no parameters: the name goes in as a quoted identifier.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    Statement statement = prepare(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted));
    while (statement.next())
        names << statement.text(1);
    return names;
}

// ---- ReadTransaction ----

ReadTransaction::ReadTransaction(Database &db) : m_db(db)
{
    // A server would take a BEGIN within a write for the write's own, and the ROLLBACK
    // after the reads would undo it: there the reads join the write.
    if (m_db.isServer() && m_db.server()->inTransaction())
        return;
    // A server's plain BEGIN gives every statement a moment of its own.
    m_db.exec(m_db.isServer() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY")
                              : QStringLiteral("BEGIN"));
    m_own = true;
}

ReadTransaction::~ReadTransaction()
{
    if (!m_own)
        return;
    if (m_db.handle()) {
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (m_db.isServer()) {
        try {
            m_db.exec(QStringLiteral("ROLLBACK"));
        } catch (const DatabaseError &) {
            // A connection that broke has no transaction left to end.
        }
    }
}

void Database::afterCommit(std::function<void()> done)
{
    if (m_writing)
        m_afterCommit.push_back(std::move(done));
    else
        done();
}

// ---- Transaction ----

Transaction::Transaction(Database &db, Begin begin) : m_db(db)
{
    // IMMEDIATE takes the write lock at once, so two instances never deadlock upgrading.
    // A server locks row by row and waits at most the busy timeout for another's lock.
    if (m_db.isServer()) {
        // The server would take a second BEGIN for the first and commit the outer write half-way;
        // the file refuses it, and so does this.
        if (m_db.server()->inTransaction()) {
            m_done = true;
            throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("a transaction within a transaction"));
        }
        m_db.exec(QStringLiteral("BEGIN"));
        m_db.m_writing = true;
        return;
    }
    if (!m_db.m_path.isEmpty())
        refuseJournalBeside(m_db.m_path);
    m_db.exec(begin == Begin::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    // A restore renames its copy over the register while it holds the lock: whoever waited
    // for the lock meanwhile holds the file that was replaced, and must not write into it.
    if (!m_db.stillAtPath()) {
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        m_done = true;
        throw DatabaseError(DatabaseError::Kind::Replaced, QStringLiteral("the register was replaced"));
    }
    m_db.m_writing = true;
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    m_db.m_writing = false;
    m_db.m_afterCommit.clear();
    if (m_db.handle()) {
        if (m_db.m_guard)
            m_db.m_guard->start();
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (m_db.m_server) {
        ServerStatement::rollback(*m_db.m_server);
    }
}

void Transaction::commit()
{
    if (m_db.m_server)
        m_db.m_server->commit();
    else
        m_db.exec(QStringLiteral("COMMIT"));
    m_done = true;
    m_db.m_writing = false;
    for (const auto &done : std::exchange(m_db.m_afterCommit, {}))
        done();
}
