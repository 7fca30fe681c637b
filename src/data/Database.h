#pragma once

#include "data/AuditContext.h"
#include "data/DatabaseError.h"
#include "data/ServerConnection.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class Guard;
struct ServerStatement;
struct sqlite3;
struct sqlite3_stmt;

// One prepared statement. Every value reaches it through bind(); SQL text is never built
// from a value.
class Statement {
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // Binds parameter `index` (from 1). An empty QString binds an empty text, never Null.
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, qint64 value);
    // Binds bytes as a text, as they are.
    Statement &bindUtf8(int index, const QByteArray &text);
    Statement &bindBlob(int index, const QByteArray &bytes);
    Statement &bindAll(std::initializer_list<QString> values);

    // Steps once; true while a row is there.
    bool next();
    // Runs the statement to its end (for insert, update and delete).
    void exec();
    // Makes the statement ready to run again; the bound values stay until bound anew.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    // A Null value reads as an empty text.
    QString text(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;
    // The value's UTF-8 bytes as the engine holds them: valid until the next step.
    QByteArrayView utf8(int column) const;
    // The column as bytes, whatever its kind, valid until the next step.
    QByteArrayView bytes(int column) const;

private:
    friend class Database;
    Statement(sqlite3 *db, sqlite3_stmt *stmt, Guard *guard);
    explicit Statement(std::unique_ptr<ServerStatement> server);

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    Guard *m_guard = nullptr;
    // On a server register: the translated statement, its values and its fetched rows.
    std::unique_ptr<ServerStatement> m_server;
};

// One open register: a file, or a register on a database server (a path of the form
// "postgresql://host:port/database", see ServerAddress). Opened for one user action and
// closed at its end (the destructor). Every function of src/data runs on either.
class Database {
public:
    // Opens an existing register shared and writable, keyed from the connect string
    // (";UID=;PWD=" + password). Before the engine reads the file's object list, that list
    // is read from the pages and must be exactly the register's own (Schema::objects()).
    // From then on only what the program itself does may run, each engine call for a
    // bounded time. Throws DatabaseError.
    // On a server the connect string names the operator (";UID=name;PWD=password"), who logs
    // in as the server role of that name; the connection is kept for the next action and
    // made anew when it broke.
    static Database open(const QString &path, const QString &connectString);

    // Registers are made with pages of PageSize bytes; those made before have the earlier
    // size and keep opening.
    static constexpr int PageSize = 4096;
    static constexpr int EarlierPageSize = 1024;

    // Creates a new, empty encrypted file keyed with `password`, readable and writable by
    // its owner alone. Refuses an existing path; a file it began and could not make is gone.
    static Database create(const QString &path, const QString &password, int pageSize = PageSize);
    // Closes a file this process made (create(), createCopyTarget()) and takes it away with
    // its journal: what could not be made whole leaves nothing.
    void removeFile();

    // A new, empty file (its owner's alone) to copy a register into with the engine's
    // backup: keyed with the page key of the password and `salt`, so that it opens with the
    // same password; an empty salt takes a fresh random one, which gives the copy an
    // identity of its own. `pageSize` is the source's. Refuses an existing path.
    static Database createCopyTarget(const QString &path, const QString &connectString, const QByteArray &salt,
                                     int pageSize);

    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    Statement prepare(const QString &sql);
    // Convenience: prepare and bind in one go.
    Statement prepare(const QString &sql, std::initializer_list<QString> values);
    // Runs a constant statement (no values); several statements may be given.
    void exec(const QString &sql);

    QStringList tableNames();
    QStringList columnNames(const QString &table);
    bool hasTable(const QString &table);

    // The file's identity: the random salt at its start, written when the file was made and
    // new in every restored register. Empty for a file made by create().
    QByteArray identity() const { return m_identity; }
    // The identity of the file at `path`, read without opening it as a register (through the
    // engine's file layer, so that locks this process holds on it stay); empty when unreadable.
    static QByteArray identityOf(const QString &path);
    // False once another file stands at the path this one was opened from (a restore
    // renamed a copy over it); always true for a file made by create().
    bool stillAtPath() const;
    // The engine's page size of this file.
    int pageSize();

    // Adds the objects of the register that an older file lacks (Schema::objects() marked
    // optional), in one transaction; gives their names.
    QStringList addMissingObjects();

    // Who acts through this connection, for the audit trail.
    void setAuditContext(const AuditContext &context) { m_audit = context; }
    const AuditContext &auditContext() const { return m_audit; }
    // The Detail row of the last insert on this connection.
    qint64 lastInsertedRow() const;
    // The file's path as the engine opened it.
    QString path() const;

    // Another connection to the same register file, keyed alike and checked as an open is:
    // for reading beside this one on another thread. Within this one's read transaction it
    // reads what this one reads (no other instance can write meanwhile). Files only.
    Database sibling() const;

    // Attaches the register `other` (opened with `connectString`) to this connection as
    // `name`, keyed and paged as it is.
    void attach(const QString &name, Database &other, const QString &connectString);

    void close();
    // The file's engine connection; none on a server.
    sqlite3 *handle() const { return m_db; }
    bool isServer() const { return m_server != nullptr; }
    ServerConnection *server() const { return m_server.get(); }
    // Rows the last insert, update or delete touched.
    int changes() const;
    // Runs `done` once the write open on this connection has committed, at once when none is
    // open; a write rolled back drops it. Others are told of a write only when they can see it.
    void afterCommit(std::function<void()> done);

    // How long an open waits for another instance's lock before giving up (tests shorten it).
    static void setBusyTimeout(int milliseconds);

    // Called by a job on a pooled worker thread when its register work is done: the pool
    // keeps the thread past the process's own cleanup of the crypto library, so that
    // library's state for this thread is let go here, not at a thread exit that never comes.
    static void releaseThread();
    // How long one engine call may run before it is stopped as a failure (TimedOut).
    static void setTimeLimit(int milliseconds);
    // Tests only: runs on every connection an open makes, after its checks, as the program's
    // own statements (a test makes the engine refuse a write with a temporary trigger).
    static void setConnectionHook(std::function<void(Database &)> hook);

    // Throws the DatabaseError for an engine result code of this connection.
    [[noreturn]] static void raise(sqlite3 *db, int code, const QString &what);

    // Tests only: forgets the kept server connections, as a new process would.
    static void dropServerConnections();

private:
    friend class Transaction;
    explicit Database(sqlite3 *db);
    static Database connect(const QString &path);
    explicit Database(std::unique_ptr<ServerConnection> server, QString poolKey);
    static Database openServer(const ServerAddress &address, const QString &connectString);
    void configure();
    QByteArray salt();
    void key(const QByteArray &key);
    void keyPaged(const QByteArray &key);
    // waitMs: how long to wait for another's lock (-1: the busy timeout).
    void verify(const QString &path, const QByteArray &key, int waitMs = -1);
    void checkObjects(const QString &path, const QByteArray &key, int waitMs);

    // A new file of the owner's alone, open, trusted as the program's own.
    static Database createFile(const QString &path);

    sqlite3 *m_db = nullptr;
    std::unique_ptr<Guard> m_guard;
    QString m_path;
    QByteArray m_identity;
    QByteArray m_key; // the page key, for siblings
    AuditContext m_audit;
    std::unique_ptr<ServerConnection> m_server;
    QString m_poolKey;
    bool m_writing = false; // a Transaction is open
    std::vector<std::function<void()>> m_afterCommit;
};

// Reads that must see one state of the file, however others write meanwhile.
class ReadTransaction {
public:
    explicit ReadTransaction(Database &db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    Database &m_db;
    bool m_own = false;
};

// Every write runs in one of these: rolled back in the destructor unless commit() ran.
class Transaction {
public:
    // Immediate takes the write lock of every attached file at once; deferred, of those
    // written, when first written.
    enum class Begin { Immediate, Deferred };
    explicit Transaction(Database &db, Begin begin = Begin::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

namespace TextMatch {

// The pattern for "field contains text" under the engine's Like, with its wildcard
// characters in the text taken literally; used with ESCAPE '\'.
QString containsPattern(const QString &text);

// The Unicode case-insensitive comparison the register uses for '=', uniqueness and Like.
int compare(const QString &a, const QString &b);
// The same on UTF-8 as the engine stores it: compare(QString::fromUtf8(a), QString::fromUtf8(b)).
int compareUtf8(QByteArrayView a, QByteArrayView b);

// The code points of a stored text (UTF-8) as the register's Like compares them: case-folded
// one by one, an invalid sequence read as U+FFFD, a leading byte order mark dropped.
void fold(const char *bytes, int size, QList<uint> &out);
// The code points of a search text as the Like takes it from its pattern.
QList<uint> fold(const QString &text);
// Every code point that folds as `c` does (its letter in any case), `c` among them.
QList<uint> sameLetter(uint c);

} // namespace TextMatch
