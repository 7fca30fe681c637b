/*
 * Gets the text of queued files by running one helper process per file and parsing what it prints,
 * then records the outcome in the queue. The helper's output is a line "page <number> <bytes>"
 * followed by that many bytes of UTF-8 for a page, closed by "done", or a line "failed <reason>".
 * readNext claims an entry, lets read run the helper, and stores, fails or releases the entry
 * according to the Result. The helper path and time limits are process-wide and unlocked, so they
 * are to be set while no read runs.
 */
#include "documents/DocumentReading.h"

#include "app/HelperOutput.h"
#include "app/Places.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "documents/reader/Readers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

namespace DocumentReading {

namespace {

// A page of OCR takes seconds; a helper silent for this long is taken to hang. One file at a
// time holds the whole queue: none may take longer than an hour (a thousand scanned pages).
int g_silenceMs = 300 * 1000;
int g_totalMs = 60 * 60 * 1000;
constexpr qint64 MaxTextBytes = 64 * 1024 * 1024;
// The helper's lines are a few words; its pages are numbered upwards from 1.
constexpr qsizetype MaxLineBytes = 64 * 1024;

QString &helper()
{
    static QString path;
    return path;
}

} // namespace

QString helperPath()
{
    return helper().isEmpty() ? Places::helpers() + QStringLiteral("/dossiva-read") : helper();
}

void setHelperPath(const QString &path)
{
    helper() = path;
}

void setTimeLimits(int silenceMs, int totalMs)
{
    g_silenceMs = silenceMs;
    g_totalMs = totalMs;
}

// Just joins names, without looking whether the file exists: "scans/a.pdf" with the folder
// "/srv/File" gives "/srv/File/scans/a.pdf", while "/tmp/a.pdf" stays as it is.
QString resolve(const QString &fileName, const QString &filesFolder)
{
    const QString name = QDir::fromNativeSeparators(fileName);
    if (QFileInfo(name).isAbsolute())
        return name;
    return QDir(filesFolder).filePath(name);
}

// Blocks the calling thread until the helper is done or ended. Pages are handed back only after
// "done"; on the other ways out the pages collected so far are dropped, so half a file is not
// taken for the whole.
Result read(const QString &path, const std::atomic<bool> &stop)
{
    QProcess process;
    // The helper's messages go to this program's own error output; mixed into standard output they
    // would break the parsing below.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // One core per file: the program stays responsive beside it.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(helperPath(), {path});
    if (!process.waitForStarted())
        return {{}, QStringLiteral("读取程序不能启动"), false, true};

    Result result;
    QByteArray buffer;
    QByteArray line;
    qint64 total = 0;
    int pageNumber = 0;
    int lastNumber = 0;
    qint64 pageBytes = -1; // the page whose text is awaited, if any
    QDeadlineTimer silence(g_silenceMs);
    const QDeadlineTimer whole(g_totalMs);
    // Once the helper has started, the returns go through here, so that it is killed and waited
    // for before the caller moves on to the next file.
    const auto end = [&process](Result r) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return r;
    };
    for (;;) {
        if (stop)
            return end({{}, {}, true});
        // Waits in steps of 100 ms so that `stop` is noticed soon. New output of any size renews
        // the silence limit, but not the limit for the whole file.
        if (process.waitForReadyRead(100))
            silence.setRemainingTime(g_silenceMs);
        buffer += process.readAllStandardOutput();
        for (;;) {
            if (pageBytes >= 0) {
                // The size counts bytes, not characters, and the text is decoded once it is
                // complete: after "page 3 6" with four bytes there, decoding now could cut a
                // character in two. A size of 0 passes at once as an empty page.
                if (buffer.size() < pageBytes)
                    break;
                result.pages.append({pageNumber, QString::fromUtf8(buffer.left(pageBytes))});
                buffer.remove(0, pageBytes);
                pageBytes = -1;
                continue;
            }
            if (!HelperOutput::takeLine(buffer, line)) {
                if (buffer.size() > MaxLineBytes)
                    return end({{}, QStringLiteral("读取程序意外中止"), false});
                break;
            }
            if (line.startsWith("page ")) {
                const QList<QByteArray> words = line.split(' ');
                bool numbered = false, sized = false;
                pageNumber = words.value(1).toInt(&numbered);
                pageBytes = words.value(2).toLongLong(&sized);
                // A missing word reads as an empty array and fails to convert, so "page 3" alone
                // ends the read. Numbers may skip but not repeat or fall: 1, 4, 5 passes, 4, 4
                // does not.
                if (!numbered || !sized || pageBytes < 0 || pageNumber <= lastNumber ||
                    pageNumber > Readers::MaxPages)
                    return end({{}, QStringLiteral("读取程序意外中止"), false});
                lastNumber = pageNumber;
                total += pageBytes;
                if (total > MaxTextBytes)
                    return end({{}, QStringLiteral("文件的文字太多，不能保存"), false});
            } else if (line == "done") {
                // Nothing follows the end: what does is garbage, not kept while the helper
                // closes, and the file's text with it is not trusted.
                const QDeadlineTimer closing(3000);
                while (buffer.isEmpty() && process.state() != QProcess::NotRunning && !closing.hasExpired()) {
                    process.waitForReadyRead(50);
                    buffer += process.readAllStandardOutput();
                }
                if (!buffer.isEmpty())
                    return end({{}, QStringLiteral("读取程序意外中止"), false});
                return end(std::move(result));
            } else if (line.startsWith("failed ")) {
                return end({{}, QString::fromUtf8(line.mid(7)), false});
            } else {
                return end({{}, QStringLiteral("读取程序意外中止"), false});
            }
        }
        // The helper left without "done". Output still unread is taken in by another round first,
        // as the last lines may arrive together with the exit.
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            return end({{}, QStringLiteral("读取程序意外中止"), false});
        if (silence.hasExpired() || whole.hasExpired())
            return end({{}, QStringLiteral("读取时间太长，已经停止"), false});
    }
}

std::function<Database()> pinned(std::function<Database()> open, const QByteArray &identity)
{
    // Shared, so that copies of the returned function hold to the same identity, including one
    // learned at the first opening.
    auto known = std::make_shared<QByteArray>(identity);
    return [open = std::move(open), known] {
        Database db = open();
        if (known->isEmpty())
            *known = db.identity();
        else if (db.identity() != *known)
            throw DatabaseError(DatabaseError::Kind::Replaced, QStringLiteral("another register stands at the path"));
        return db;
    };
}

std::optional<Outcome> readNext(const std::function<Database()> &open, const QString &filesFolder,
                                const QString &claimer, const std::atomic<bool> &stop,
                                const DocumentStore::Owner &owner)
{
    std::optional<DocumentStore::Entry> entry;
    {
        // This connection closes before the read, which may last up to an hour. Releasing comes
        // before claiming, so that an entry still held from an earlier call can be claimed now.
        Database db = open();
        DocumentStore::releaseHeld(db, claimer);
        entry = DocumentStore::claim(db, claimer, owner);
    }
    if (!entry)
        return std::nullopt;
    const Result result = stop ? Result{{}, {}, true} : read(resolve(entry->file, filesFolder), stop);
    // If opening or writing throws here, the entry stays claimed with its try counted; the next
    // call's releaseHeld frees it.
    Database db = open();
    if (result.stopped) {
        DocumentStore::release(db, *entry, claimer);
        return std::nullopt;
    }
    // Has to come before the look at `failure`, which is filled in this case too: the file would
    // otherwise be marked failed for a helper that did not start.
    if (result.helperAway) {
        DocumentStore::release(db, *entry, claimer);
        return Outcome{*entry, result.failure, false, true};
    }
    Outcome outcome{*entry, result.failure, false};
    if (result.failure.isEmpty())
        outcome.stored = DocumentStore::store(db, *entry, claimer, result.pages);
    else
        DocumentStore::fail(db, *entry, claimer, result.failure);
    return outcome;
}

} // namespace DocumentReading
