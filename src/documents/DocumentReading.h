#pragma once

#include "documents/DocumentStore.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class Database;

// Reading the queued files: each file in the helper dossiva-read, so that a library that
// crashes, hangs or eats memory on an outside file ends only that process. The window's
// background reader and `dossiva-db read-documents` both go through here.
namespace DocumentReading {

struct Result {
    QList<DocumentStore::Page> pages;
    QString failure;      // empty when read; else why not, for the user
    bool stopped = false; // ended by `stop`: neither read nor failed
    bool helperAway = false; // the helper did not start: no fault of the file
};

// The helper beside the executable, unless a test chose another.
QString helperPath();
void setHelperPath(const QString &path);
// How long the helper may stay silent and take in all for one file (tests shorten them).
void setTimeLimits(int silenceMs, int totalMs);

// Reads one file through the helper. It is ended when `stop` turns true, when it stays
// silent too long, takes too long in all or hands on too much text.
Result read(const QString &path, const std::atomic<bool> &stop);

// Where a record's file lies: an absolute name as it stands, a relative one in the folder
// `File` of the program (where the repository window opens it).
QString resolve(const QString &fileName, const QString &filesFolder);

// Opens through `open`, refusing (Kind::Replaced) any file but the one of `identity`, or,
// when that is empty, the first one it opened: a reader that goes on after a restore put
// another file at the path must not write into it.
std::function<Database()> pinned(std::function<Database()> open, const QByteArray &identity = {});

struct Outcome {
    DocumentStore::Entry entry;
    QString failure; // empty when the text was stored
    bool stored = false;
    // The helper did not start: the file waits untried, and so would every next one.
    bool givenBack = false;
};

// Claims the next waiting file of `owner`, reads it and stores its text or its failure, each
// step with a register of its own from `open`; nothing when no file waits (or `stop` came).
// A file the claimer still held, its end not written, is claimed again in its turn. When the
// helper does not start the file is given back untried (Outcome::givenBack).
std::optional<Outcome> readNext(const std::function<Database()> &open, const QString &filesFolder,
                                const QString &claimer, const std::atomic<bool> &stop,
                                const DocumentStore::Owner &owner = DocumentStore::localOwner());

} // namespace DocumentReading
