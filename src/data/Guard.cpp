/*
 * Decides what the statements of one SQLite connection may do and how long they may run. The
 * engine calls authorize() while it compiles a statement and progress() while it runs one;
 * allowed() holds the rules. start() restarts the clock and clears the refusal flag, so it belongs
 * before each bounded call. The limits are shared by the whole process, while refusals and the
 * count of open audit writes belong to the thread.
 */
#include "data/Guard.h"

#include "data/Audit.h"
#include "data/Schema.h"

#include <sqlite3.h>

#include <atomic>

namespace {

// Read anew at each look at the clock, so a change reaches running statements too; the busy
// timeout is taken once, when a guard is made.
std::atomic<int> g_timeLimitMs{30000};
std::atomic<int> g_busyTimeoutMs{5000};
thread_local QString t_lastRefusal;
thread_local bool t_refused = false;
thread_local int t_auditWrites = 0;

// Engine instructions between two looks at the clock.
constexpr int ProgressInterval = 10000;

bool named(const char *name, const QStringList &list)
{
    return name && list.contains(QString::fromUtf8(name), Qt::CaseInsensitive);
}

} // namespace

Guard::Guard(sqlite3 *db, Trust trust, const QSet<QString> &tables)
    : m_db(db), m_trust(trust), m_tables(tables), m_started(std::chrono::steady_clock::now())
{
    // The engine keeps this address for its callbacks, so the guard must stay where it is and be
    // destroyed while the connection is still open.
    sqlite3_set_authorizer(m_db, &Guard::authorize, this);
    sqlite3_progress_handler(m_db, ProgressInterval, &Guard::progress, this);
    sqlite3_busy_timeout(m_db, g_busyTimeoutMs);
}

Guard::~Guard()
{
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

void Guard::start()
{
    m_started = std::chrono::steady_clock::now();
    t_refused = false;
}

void Guard::trusted(const std::function<void()> &work)
{
    m_trusted = true;
    // Ends the trust when work() throws as well.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_trusted};
    work();
}

void Guard::setTimeLimit(int milliseconds)
{
    g_timeLimitMs = milliseconds;
}

int Guard::timeLimit()
{
    return g_timeLimitMs;
}

void Guard::setBusyTimeout(int milliseconds)
{
    g_busyTimeoutMs = milliseconds;
}

int Guard::busyTimeout()
{
    return g_busyTimeoutMs;
}

QString Guard::lastRefusal()
{
    return t_lastRefusal;
}

bool Guard::refusedSinceStart()
{
    return t_refused;
}

int Guard::authorize(void *guard, int action, const char *a, const char *b, const char *database, const char *inside)
{
    auto *self = static_cast<Guard *>(guard);
    if (self->allowed(action, a, b, database, inside))
        return SQLITE_OK;
    t_refused = true;
    // start() clears the flag but not this text, which may stem from an earlier call:
    // refusedSinceStart() tells whether it is current.
    t_lastRefusal = QStringLiteral("refused: action %1 on %2 %3 in %4")
                        .arg(action)
                        .arg(QString::fromUtf8(a ? a : "-"), QString::fromUtf8(b ? b : "-"),
                             QString::fromUtf8(inside ? inside : "-"));
    return SQLITE_DENY;
}

// The order of the rules matters: the audit rule stands before Trust::Program, so that even such a
// connection cannot update or delete the trail outside trusted().
bool Guard::allowed(int action, const char *a, const char *b, const char *database, const char *inside)
{
    if (m_trusted) {
        // The trigger's body is checked later, when trust has ended, and is then known only by
        // this name in `inside`.
        if (action == SQLITE_CREATE_TEMP_TRIGGER && a)
            m_ownTriggers.insert(QByteArray(a));
        return true;
    }
    // The audit trail only grows, and only by its own statement.
    if ((action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) && a
        && QString::fromUtf8(a).compare(Audit::Table, Qt::CaseInsensitive) == 0)
        return action == SQLITE_INSERT && AuditTrailWrite::active() && !inside;
    if (m_trust == Trust::Program)
        return true;
    // No trigger or view is ours: nothing runs inside one, but a test's own.
    if (inside)
        return m_ownTriggers.contains(QByteArray(inside));
    // Only "main" counts: a table of the same name in a temporary or attached database is refused.
    const auto ownTable = [&](const char *table) {
        return table && database && qstrcmp(database, "main") == 0 && m_tables.contains(QString::fromUtf8(table));
    };
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_TRANSACTION:
        return true;
    case SQLITE_READ:
        // The object list is read by the check at open.
        return ownTable(a) || (a && qstrcmp(a, "sqlite_master") == 0 && database && qstrcmp(database, "main") == 0);
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return ownTable(a);
    case SQLITE_FUNCTION:
        return named(b, Schema::functions());
    case SQLITE_PRAGMA:
        return named(a, Schema::pragmas());
    // What is not listed is refused, such as creating or dropping a table or attaching a file.
    default:
        return false;
    }
}

int Guard::progress(void *guard)
{
    const auto ran = std::chrono::steady_clock::now() - static_cast<Guard *>(guard)->m_started;
    // With a limit of 30000, a look after 29 s gives 0 and one after 31 s gives 1, at which the
    // engine interrupts the statement.
    return ran > std::chrono::milliseconds(g_timeLimitMs.load()) ? 1 : 0;
}

// A count rather than a flag, so that scopes can nest: when the inner one ends, 2 becomes 1 and
// the outer still holds. The scope must be open, on the same thread, when the audit insert is
// prepared.
AuditTrailWrite::AuditTrailWrite()
{
    ++t_auditWrites;
}

AuditTrailWrite::~AuditTrailWrite()
{
    --t_auditWrites;
}

bool AuditTrailWrite::active()
{
    return t_auditWrites > 0;
}
