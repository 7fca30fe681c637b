/*
 * Pairs a count kept in the register, raised inside a write's transaction, with a process-wide
 * list of changes behind a mutex, which take() hands over and empties in one step.
 */
#include "data/RegisterChanges.h"

#include "data/Database.h"
#include "data/Schema.h"

#include <QMutex>

namespace RegisterChanges {

namespace {

// Writes pile up only while no repository window takes them: then they are not needed.
constexpr qsizetype MaxKept = 1000;

QMutex g_mutex;
Noted g_noted;

} // namespace

qint64 read(Database &db)
{
    if (!db.hasTable(Schema::Revision))
        return -1;
    Statement statement = db.prepare(QStringLiteral(R"(SELECT "Number" FROM "Revision")"));
    return statement.next() ? statement.integer(0) : -1;
}

qint64 count(Database &db)
{
    if (!db.hasTable(Schema::Revision))
        return -1;
    db.exec(QStringLiteral(R"(UPDATE "Revision" SET "Number" = "Number" + 1)"));
    return read(db);
}

void note(Database &db, Change change)
{
    change.path = db.path();
    const QMutexLocker lock(&g_mutex);
    // With 1000 kept, the next one clears them all and starts the list alone; the flag stays set
    // until take(), so the taker learns of the gap.
    if (g_noted.changes.size() >= MaxKept) {
        g_noted.changes.clear();
        g_noted.lost = true;
    }
    g_noted.changes.append(std::move(change));
}

Noted take()
{
    const QMutexLocker lock(&g_mutex);
    return std::exchange(g_noted, Noted{});
}

} // namespace RegisterChanges
