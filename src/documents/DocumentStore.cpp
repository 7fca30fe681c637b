/*
 * Keeps the queue of files to read and the text read from them, and moves entries from waiting to
 * read or failed. An entry under way still has the status 'waiting'; its claimer and claim time
 * show that it is taken. claim hands an entry out, and store, fail or release ends it, after
 * stillOurs has confirmed within the same transaction that the entry was not deleted, replaced or
 * claimed by another. These three do not look whether the tables exist, but rely on an entry that
 * came from claim. Writes that queue files have the hook called after their commit, which wakes
 * the reader.
 */
#include "documents/DocumentStore.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/Schema.h"
#include "documents/Pinyin.h"

#include <QDateTime>
#include <QHostInfo>
#include <QMutex>

#include <signal.h>
#include <unistd.h>

namespace DocumentStore {

namespace {

// Statuses of a queue entry.
const QString Waiting = QStringLiteral("waiting");
// The SQL below spells out 'waiting' and 'failed' itself: a status renamed here must be renamed
// there too.
const QString Read = QStringLiteral("read");
const QString Failed = QStringLiteral("failed");

// A claim older than this is taken to be abandoned by a reader on another host (or one whose
// process number another process has taken since); a reader gives up on one file within the
// hour (DocumentReading's limits), and one still at work on a long file must not see it read
// beside it and tried until it counts as failed.
constexpr qint64 StaleSeconds = 70 * 60;
// A file whose reading never finished (the program ended, the machine stopped) this often
// is not tried again by itself.
constexpr int MaxTries = 3;

QMutex g_hookLock;
std::function<void()> g_hook;

QMutex g_ownerLock;
std::optional<Owner> g_owner;

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The owner's entries claimed by a process of this host that no longer runs go back to
// waiting.
void releaseAbandoned(Database &db, const Owner &owner)
{
    // The slash belongs to the prefix: without it the host "pc1" would also match claims of
    // "pc10/77" and look for their processes here.
    const QString host = QHostInfo::localHostName() + QLatin1Char('/');
    // The ids are collected first and updated after the SELECT is closed, so that the rows do not
    // change under a running query.
    QList<qint64> gone;
    {
        Statement claimed = db.prepare(QStringLiteral(
            R"(SELECT rowid, "Claimer" FROM "DocumentQueue" WHERE "Status" = 'waiting' AND "Claimer" <> '' AND "QueuedBy" = ? AND "QueuedOn" = ?)"));
        claimed.bind(1, owner.user).bind(2, owner.computer);
        while (claimed.next()) {
            const QString claimer = claimed.text(1);
            if (!claimer.startsWith(host))
                continue;
            bool number = false;
            const qint64 pid = claimer.mid(host.size()).toLongLong(&number);
            // Signal 0 delivers nothing and just asks whether the process exists. ESRCH alone
            // means it is gone; a process of another account gives EPERM and keeps its claim.
            if (number && pid > 0 && pid != getpid() && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                gone << claimed.integer(0);
        }
    }
    // "Tries" stays as it is, so that a file that brings the program down each time reaches
    // MaxTries in the end.
    for (const qint64 id : gone)
        db.prepare(QStringLiteral(R"(UPDATE "DocumentQueue" SET "Claimer" = '' WHERE rowid = ?)"))
            .bind(1, id)
            .exec();
}

// The entry as claimed, still there and still ours.
bool stillOurs(Database &db, const Entry &entry, const QString &claimer)
{
    // The row id alone would not do, as the id of a deleted row can be given to a new one; record,
    // file and claimer must match as well.
    Statement statement = db.prepare(QStringLiteral(
        R"(SELECT 1 FROM "DocumentQueue" WHERE rowid = ? AND "Record" = ? AND "File" = ? AND "Claimer" = ? AND "Status" = 'waiting')"));
    statement.bind(1, entry.id).bind(2, entry.record).bind(3, entry.file).bind(4, claimer);
    return statement.next();
}

// Does not check who holds the entry: callers do so first, or have just selected it in the same
// transaction. Clearing the claimer makes stillOurs fail for a reader that comes late.
void finish(Database &db, const Entry &entry, const QString &status, const QString &reason)
{
    db
        .prepare(QStringLiteral(
            R"(UPDATE "DocumentQueue" SET "Status" = ?, "Reason" = ?, "Claimer" = '' WHERE rowid = ?)"))
        .bind(1, status)
        .bind(2, reason)
        .bind(3, entry.id)
        .exec();
}

void notifyQueued()
{
    // The lock is held during the call, so the hook must not call setQueuedHook itself: QMutex is
    // not recursive and the thread would wait for itself.
    const QMutexLocker lock(&g_hookLock);
    if (g_hook)
        g_hook();
}

// The columns not named here, such as the status and the tries, take the table's defaults.
const QString InsertEntry = QStringLiteral(
    R"(INSERT INTO "DocumentQueue" ("Record", "File", "QueuedBy", "QueuedOn") VALUES (?, ?, ?, ?))");

} // namespace

Owner localOwner()
{
    {
        const QMutexLocker lock(&g_ownerLock);
        if (g_owner)
            return *g_owner;
    }
    return {Audit::systemUser(), Audit::computerName()};
}

void setLocalOwner(const std::optional<Owner> &owner)
{
    const QMutexLocker lock(&g_ownerLock);
    g_owner = owner;
}

bool present(Database &db)
{
    const QStringList tables = db.tableNames();
    return tables.contains(Schema::DocumentQueue, Qt::CaseInsensitive)
        && tables.contains(Schema::DocumentText, Qt::CaseInsensitive);
}

// The old index entries, text and queue entry go before the name is looked at, so a record whose
// file name was blanked keeps no text of its former file. Deleting the entry also makes a reader
// still at work on it fail the stillOurs check.
void queue(Database &db, const QString &record, const QString &fileName, const std::optional<Owner> &owner)
{
    if (!present(db))
        return;
    DocumentIndex::removeRecord(db, record);
    db.prepare(QStringLiteral(R"(DELETE FROM "DocumentText" WHERE "Record" = ?)"), {record}).exec();
    db.prepare(QStringLiteral(R"(DELETE FROM "DocumentQueue" WHERE "Record" = ?)"), {record}).exec();
    if (fileName.trimmed().isEmpty())
        return;
    const Owner who = owner.value_or(localOwner());
    db.prepare(InsertEntry, {record, fileName, who.user, who.computer}).exec();
    db.afterCommit(notifyQueued);
}

// To be asked before queue, which deletes the entry looked at here. A changed file name finds
// nothing, and queue given that empty answer falls back on this process's owner.
std::optional<Owner> ownerOf(Database &db, const QString &record, const QString &fileName)
{
    if (!present(db))
        return std::nullopt;
    Statement statement = db.prepare(
        QStringLiteral(
            R"(SELECT "QueuedBy", "QueuedOn" FROM "DocumentQueue" WHERE "Record" = ? AND "File" = ?)"),
        {record, fileName});
    if (!statement.next())
        return std::nullopt;
    return Owner{statement.text(0), statement.text(1)};
}

struct NewRecords::Statements {
    Statement insert;
    Owner owner;
};

// Without the tables m_statements stays null, which turns add into a no-op. The owner is looked up
// once for all the records.
NewRecords::NewRecords(Database &db) : m_db(db)
{
    if (present(db))
        m_statements.reset(new Statements{db.prepare(InsertEntry), localOwner()});
}

// Defined here, where Statements is complete: the unique_ptr could not delete it from the header.
NewRecords::~NewRecords() = default;

// Unlike queue, this removes no earlier entry or text, so it is meant for records that have none
// yet.
void NewRecords::add(const QString &record, const QString &fileName)
{
    if (!m_statements || fileName.trimmed().isEmpty())
        return;
    m_statements->insert.bindAll({record, fileName, m_statements->owner.user, m_statements->owner.computer});
    m_statements->insert.exec();
    m_statements->insert.reset();
    // One notification for the whole run: an import of 5000 files wakes the reader once, not 5000
    // times.
    if (!m_added)
        m_db.afterCommit(notifyQueued);
    m_added = true;
}

// Resets the failed entries, adds records that have no entry, then counts what waits for this
// process. With 3 failed entries, 2 records not queued yet and 1 file of its own waiting it gives
// 6; files left to other owners are not in the number.
int queueAll(Database &db, bool others)
{
    Transaction transaction(db);
    if (!present(db))
        return 0;
    const Owner owner = localOwner();
    // ?1 ?2: the requester; ?3: whether waiting files of others no reader holds are taken,
    // ?4: the time before which a claim is abandoned.
    db.prepare(QStringLiteral(R"sql(
UPDATE "DocumentQueue" SET "Status" = 'waiting', "Reason" = '', "Tries" = 0, "Claimer" = '',
    "QueuedBy" = ?1, "QueuedOn" = ?2
  WHERE "Status" = 'failed'
    OR (?3 AND "Status" = 'waiting' AND ("QueuedBy" <> ?1 OR "QueuedOn" <> ?2)
        AND ("Claimer" = '' OR "ClaimedAt" < ?4)))sql"))
        .bind(1, owner.user)
        .bind(2, owner.computer)
        .bind(3, qint64(others))
        .bind(4, now() - StaleSeconds)
        .exec();
    // The test is on the record, whatever the status of its entry: one already read is not queued
    // a second time.
    db.prepare(QStringLiteral(R"sql(
INSERT INTO "DocumentQueue" ("Record", "File", "QueuedBy", "QueuedOn")
  SELECT "档案号", "文件名", ?, ? FROM "Detail"
  WHERE trim("文件名") <> '' AND NOT EXISTS
    (SELECT 1 FROM "DocumentQueue" q WHERE q."Record" = "Detail"."档案号"))sql"))
        .bind(1, owner.user)
        .bind(2, owner.computer)
        .exec();
    // Counted before the commit but on the same connection, so the changes above are included.
    const int waiting = counts(db, owner).waiting;
    if (waiting > 0)
        db.afterCommit(notifyQueued);
    transaction.commit();
    return waiting;
}

void setQueuedHook(std::function<void()> hook)
{
    // Takes the lock notifyQueued holds while calling: once this returns, the former hook is
    // neither running nor called again, and what it captured may be destroyed.
    const QMutexLocker lock(&g_hookLock);
    g_hook = std::move(hook);
}

// Has the form "pc1/4711", host and process id. releaseAbandoned takes it apart again, so both
// must change together.
QString claimerName()
{
    return QHostInfo::localHostName() + QLatin1Char('/') + QString::number(getpid());
}

// Each round either hands out the oldest free entry, finds none, or marks an exhausted one failed
// and looks again. As a failed entry no longer matches the query, the loop comes to an end.
std::optional<Entry> claim(Database &db, const QString &claimer, const Owner &owner)
{
    if (!present(db))
        return std::nullopt;
    Transaction transaction(db);
    releaseAbandoned(db, owner);
    for (;;) {
        Statement next = db.prepare(QStringLiteral(
            R"(SELECT rowid, "Record", "File", "Tries" FROM "DocumentQueue" WHERE "Status" = 'waiting' AND "QueuedBy" = ? AND "QueuedOn" = ? AND ("Claimer" = '' OR "ClaimedAt" < ?) ORDER BY rowid LIMIT 1)"));
        // With the clock at 10000 the limit is 10000 - 4200 = 5800: a claim made at 5799 is free
        // again, one made at 5800 still holds.
        next.bind(1, owner.user).bind(2, owner.computer).bind(3, now() - StaleSeconds);
        if (!next.next()) {
            // Committed even though nothing is handed out, to keep the claims released and the
            // entries marked failed in this call.
            transaction.commit();
            return std::nullopt;
        }
        Entry entry{next.integer(0), next.text(1), next.text(2), int(next.integer(3))};
        // The try is counted on claiming, not on finishing, so a crash leaves its mark: after
        // three reads cut short "Tries" is 3 and the fourth claim marks the file failed.
        if (entry.tries >= MaxTries) {
            finish(db, entry, Failed, QStringLiteral("多次读取都没有完成，不再读取"));
            continue;
        }
        db
            .prepare(QStringLiteral(
                R"(UPDATE "DocumentQueue" SET "Claimer" = ?, "ClaimedAt" = ?, "Tries" = "Tries" + 1 WHERE rowid = ?)"))
            .bind(1, claimer)
            .bind(2, now())
            .bind(3, entry.id)
            .exec();
        // Keeps the caller's copy in step with the row just updated.
        ++entry.tries;
        transaction.commit();
        return entry;
    }
}

// A claimer name stands for a whole process, so this must not run while another thread of it is
// reading: that thread's claim would go too. The tries counted stay.
void releaseHeld(Database &db, const QString &claimer)
{
    if (!present(db))
        return;
    Transaction transaction(db);
    db.prepare(QStringLiteral(
                   R"(UPDATE "DocumentQueue" SET "Claimer" = '' WHERE "Status" = 'waiting' AND "Claimer" = ?)"),
               {claimer})
        .exec();
    transaction.commit();
}

// An empty list is valid: the old text goes and the entry counts as read, with no pages.
bool store(Database &db, const Entry &entry, const QString &claimer, const QList<Page> &pages)
{
    Transaction transaction(db);
    if (!stillOurs(db, entry, claimer))
        return false;
    DocumentIndex::removeRecord(db, entry.record);
    db.prepare(QStringLiteral(R"(DELETE FROM "DocumentText" WHERE "Record" = ?)"), {entry.record}).exec();
    for (const Page &page : pages) {
        Statement row = db.prepare(
            QStringLiteral(R"(INSERT INTO "DocumentText" ("Record", "Page", "Text") VALUES (?, ?, ?))"));
        row.bind(1, entry.record).bind(2, qint64(page.number)).bind(3, page.text).exec();
    }
    // Is given just the record, so the pages must be in the table before it is called.
    DocumentIndex::addRecord(db, entry.record);
    finish(db, entry, Read, QString());
    transaction.commit();
    return true;
}

void release(Database &db, const Entry &entry, const QString &claimer)
{
    Transaction transaction(db);
    if (!stillOurs(db, entry, claimer))
        return;
    // Takes back the try that claim counted, so that stopping the program often does not use up a
    // file's tries: claimed as the second try, it goes back to 1.
    db
        .prepare(QStringLiteral(
            R"(UPDATE "DocumentQueue" SET "Claimer" = '', "Tries" = max(0, "Tries" - 1) WHERE rowid = ?)"))
        .bind(1, entry.id)
        .exec();
    transaction.commit();
}

bool fail(Database &db, const Entry &entry, const QString &claimer, const QString &reason)
{
    Transaction transaction(db);
    if (!stillOurs(db, entry, claimer))
        return false;
    finish(db, entry, Failed, reason);
    transaction.commit();
    return true;
}

Counts counts(Database &db, const Owner &owner)
{
    Counts result;
    if (!present(db))
        return result;
    // One row for each pair of status and ownership. Waiting files are split by owner, read and
    // failed ones added up over both: failed rows of 1 own and 3 others give 4. A file being read
    // counts as waiting.
    Statement statement = db.prepare(QStringLiteral(
        R"(SELECT "Status", "QueuedBy" = ? AND "QueuedOn" = ?, count(*) FROM "DocumentQueue" GROUP BY 1, 2)"));
    statement.bind(1, owner.user).bind(2, owner.computer);
    while (statement.next()) {
        const QString status = statement.text(0);
        const bool own = statement.integer(1) != 0;
        const int n = int(statement.integer(2));
        if (status == Waiting)
            (own ? result.waiting : result.elsewhere) += n;
        else if (status == Read)
            result.read += n;
        else if (status == Failed)
            result.failed += n;
    }
    return result;
}

QList<Failure> failures(Database &db)
{
    QList<Failure> result;
    if (!present(db))
        return result;
    Statement statement = db.prepare(QStringLiteral(
        R"(SELECT "Record", "File", "Reason" FROM "DocumentQueue" WHERE "Status" = 'failed' ORDER BY rowid)"));
    while (statement.next())
        result.append({statement.text(0), statement.text(1), statement.text(2)});
    return result;
}

QList<Page> pages(Database &db, const QString &record)
{
    QList<Page> result;
    if (!present(db))
        return result;
    Statement statement = db.prepare(
        QStringLiteral(R"(SELECT "Page", "Text" FROM "DocumentText" WHERE "Record" = ? ORDER BY "Page")"),
        {record});
    while (statement.next())
        result.append({int(statement.integer(0)), statement.text(1)});
    return result;
}

// The literal search goes through all the pages before pinyin is tried on the first, so a literal
// match on page 9 wins over a pinyin match on page 2.
std::optional<Passage> passageIn(const QList<Page> &pages, const QString &searchText)
{
    const QString needle = searchText.trimmed();
    if (needle.isEmpty())
        return std::nullopt;
    const QByteArray pinyin = Pinyin::queryForm(needle);
    const auto around = [](const Page &page, qsizetype start, qsizetype length) {
        // A line's worth before and after the match, on one line.
        constexpr qsizetype Before = 30, After = 60;
        // A match of length 2 at 100 in a text of 500 gives the window 70 to 162; near either end
        // of the page it is cut short there.
        qsizetype from = std::max<qsizetype>(0, start - Before);
        qsizetype to = std::min(page.text.size(), start + length + After);
        // A low surrogate at the edge is the second half of a character; the window grows by one
        // unit so as not to split the pair.
        if (from > 0 && page.text.at(from).isLowSurrogate())
            --from;
        if (to < page.text.size() && page.text.at(to).isLowSurrogate())
            ++to;
        QString text = page.text.mid(from, to - from);
        // Replaced one for one: dropping or merging characters would shift the match away from its
        // offset.
        for (QChar &c : text)
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
                c == QChar(0x0C))
                c = QLatin1Char(' ');
        qsizetype offset = start - from;
        if (from > 0) {
            text.prepend(QStringLiteral("…"));
            // The ellipsis is one UTF-16 unit, so a match 30 units into the window now starts at
            // 31.
            ++offset;
        }
        if (to < page.text.size())
            text.append(QStringLiteral("…"));
        return Passage{page.number, text, offset, length};
    };
    for (const Page &page : pages) {
        const qsizetype at = page.text.indexOf(needle, 0, Qt::CaseInsensitive);
        if (at >= 0)
            return around(page, at, needle.size());
    }
    if (pinyin.isEmpty())
        return std::nullopt;
    for (const Page &page : pages) {
        if (const std::optional<Pinyin::Span> span = Pinyin::find(pinyin, page.text))
            return around(page, span->start, span->length);
    }
    return std::nullopt;
}

std::optional<Passage> passage(Database &db, const QString &record, const QString &searchText)
{
    return passageIn(pages(db, record), searchText);
}

} // namespace DocumentStore
