#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Database;

// The documents' text in the register: a table of its own beside the four (the text of each
// page of a record's associated file, by page number) and the queue of files to read. Both
// go with their record: a deleted record takes its text and queue entry along in the same
// transaction (the engine's cascade), and a record saved with a file is queued in the
// transaction of the save.
namespace DocumentStore {

// Whose a queued file is: the system account and the computer that queued it. Only a reader
// of that account on that computer reads it, with the rights of the one who named the file,
// who can read it already: a name another operator put in is never read with one's rights
// unless one asks for it (queueAll).
struct Owner {
    QString user;
    QString computer;
    friend bool operator==(const Owner &, const Owner &) = default;
};
// This process's account and computer, as the audit trail names them.
Owner localOwner();
// Tests: the owner this process queues and reads as from now on (nullopt: its own).
void setLocalOwner(const std::optional<Owner> &owner);

// Whether the register has the documents' tables: one made by an earlier version lacks
// them until dossiva-db upgrade adds them, and nothing is queued, read or found in it.
bool present(Database &db);

// Queues the record's file as `owner`'s, by default this process's (a blank name queues
// nothing; the record's text so far goes). Runs inside the caller's transaction.
void queue(Database &db, const QString &record, const QString &fileName,
           const std::optional<Owner> &owner = std::nullopt);
// Who queued the record's file while it is still `fileName`: a modify that keeps the file
// keeps it read as the one who named it, not as whoever changed another field.
std::optional<Owner> ownerOf(Database &db, const QString &record, const QString &fileName);
// Queues the files of many new records in the caller's transaction (an import), with one
// statement for all.
class NewRecords {
public:
    explicit NewRecords(Database &db);
    ~NewRecords();
    void add(const QString &record, const QString &fileName);

private:
    struct Statements;
    Database &m_db;
    std::unique_ptr<Statements> m_statements;
    bool m_added = false;
};

// Every record with a file whose text is not read, queued as this process's, in one
// transaction; those that failed get one more try, as this process's. Files waiting for a
// reader of another account or computer stay theirs, unless `others`: then those no reader
// holds are taken as well. Gives how many wait for this process now.
int queueAll(Database &db, bool others = false);

// Called (on the thread of the write) once a write that queued a file has committed: the
// reader wakes up to a queue it can see.
void setQueuedHook(std::function<void()> hook);

struct Entry {
    qint64 id = 0;
    QString record;
    QString file;
    int tries = 0;
};

// Who reads: this host and process, so that a reader that died is told from one at work.
QString claimerName();

// Takes the next waiting file of `owner` for `claimer`, in a transaction of its own. Entries
// claimed by a process of this host that is gone, or long ago, are taken again; an entry
// that was taken too often is marked failed instead.
std::optional<Entry> claim(Database &db, const QString &claimer, const Owner &owner = localOwner());

struct Page {
    int number = 0;
    QString text;
};

// Gives back what `claimer` still holds: a reader that claims one file at a time holds one
// then only when the end of its read could not be written (the register was locked).
void releaseHeld(Database &db, const QString &claimer);

// Stores the pages read for the entry and marks it read; false (nothing written) when the
// entry went meanwhile: the record was deleted, modified or queued again.
bool store(Database &db, const Entry &entry, const QString &claimer, const QList<Page> &pages);
// Gives a claimed entry back unread (the reader was stopped), as if never tried.
void release(Database &db, const Entry &entry, const QString &claimer);
// Marks the entry as not readable, with the reason; it is not tried again by itself.
bool fail(Database &db, const Entry &entry, const QString &claimer, const QString &reason);

// Waiting: for `owner`'s reader; elsewhere: for the readers of other accounts or computers.
struct Counts {
    int waiting = 0;
    int elsewhere = 0;
    int read = 0;
    int failed = 0;
};
Counts counts(Database &db, const Owner &owner = localOwner());

struct Failure {
    QString record;
    QString file;
    QString reason;
};
QList<Failure> failures(Database &db);

// The pages stored for a record, in page order.
QList<Page> pages(Database &db, const QString &record);

// Where a search text shows in a record's document: the page, a passage around the first
// match and the match inside the passage (UTF-16 offsets). Literal (letter case ignored)
// first, then by pinyin.
struct Passage {
    int page = 0;
    QString text;
    qsizetype start = 0;
    qsizetype length = 0;
};
std::optional<Passage> passage(Database &db, const QString &record, const QString &searchText);
std::optional<Passage> passageIn(const QList<Page> &pages, const QString &searchText);

} // namespace DocumentStore
