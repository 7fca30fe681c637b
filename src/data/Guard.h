#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

struct sqlite3;

// What the engine may do on one connection, and for how long. The authorizer lets through
// what the program's own statements do (and what the engine's own statements on our
// virtual tables do): reading and writing our tables, our functions and pragmas,
// transactions; nothing else, and nothing inside a trigger or view. A progress handler ends
// every engine call that runs past its time (which is well above the busy timeout, as a
// call may first wait for another instance's lock).
class Guard {
public:
    enum class Trust {
        Register, // a file opened for use: only what the program does itself
        Program,  // a file the program is creating: its own statements, anything
    };

    // Installs the handlers on `db`; `tables` are the register's own tables.
    Guard(sqlite3 *db, Trust trust, const QSet<QString> &tables);
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

    // Starts the time of the engine call about to be made (a prepare, a step, an exec).
    void start();
    // Runs `work` as the program's own (a test's connection hook): temporary triggers it
    // creates count as ours afterwards.
    void trusted(const std::function<void()> &work);

    static void setTimeLimit(int milliseconds);
    static int timeLimit();
    static void setBusyTimeout(int milliseconds);
    static int busyTimeout();

    // What the authorizer refused last on this thread, for an error's detail, and whether it
    // refused anything since the last start() (a refused function shows as a plain error).
    static QString lastRefusal();
    static bool refusedSinceStart();

private:
    static int authorize(void *guard, int action, const char *a, const char *b, const char *database,
                         const char *inside);
    static int progress(void *guard);
    bool allowed(int action, const char *a, const char *b, const char *database, const char *inside);

    sqlite3 *m_db;
    Trust m_trust;
    const QSet<QString> &m_tables;
    bool m_trusted = false;
    QSet<QByteArray> m_ownTriggers;
    std::chrono::steady_clock::time_point m_started;
};

// While one lives on this thread, statements prepared may add rows to the audit trail; no
// other statement may, and none may edit or delete its rows, whatever the connection's trust.
class AuditTrailWrite {
public:
    AuditTrailWrite();
    ~AuditTrailWrite();
    AuditTrailWrite(const AuditTrailWrite &) = delete;
    AuditTrailWrite &operator=(const AuditTrailWrite &) = delete;
    static bool active();
};
