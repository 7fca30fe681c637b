#pragma once

#include "documents/DocumentStore.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class QMainWindow;
class QTimer;

// The background reader of the program: reads the register's files queued by this system
// account on this computer one after the other on a thread of its own (each in the helper
// process), shows its progress in the main window's status bar, and goes on after a restart
// where it stopped, as the queue is in the register. A save never waits for it: it writes
// only for the few milliseconds of storing a file's text.
class DocumentWork : public QObject {
    Q_OBJECT
public:
    // Starts the reader on the register in AppState; its progress goes into the window's
    // status bar (none without one).
    explicit DocumentWork(QMainWindow *window = nullptr);
    ~DocumentWork() override;

    // The reader of the program while it runs (nullptr before the main window).
    static DocumentWork *instance();

    // Looks at the queue at once (after a save or a request), from any thread. From the
    // window's thread it also takes the register in use: one the program left behind is read
    // no more, the file in hand given back.
    void nudge();
    // Every record with a file not yet read is queued as this reader's (those that failed are
    // tried again); gives how many files wait for it. Throws DatabaseError.
    int readAllDocuments();

    // Files read and failed since the start; how many wait for this reader.
    int readCount() const { return m_read; }
    int failedCount() const { return m_failed; }
    int waitingCount() const { return m_waiting; }
    QProgressBar *progressBar() const { return m_bar; }

Q_SIGNALS:
    // After each file.
    void progressed();

private:
    void run();
    void takeRegister();
    void report(int waiting, const QString &file, const QString &failure, bool wasRead);
    // The status bar's word on a file not read, from any thread.
    static void tellUnreadable(const QString &file, const QString &failure);

    QMainWindow *m_window = nullptr;
    QPointer<QProgressBar> m_bar; // the status bar's: gone with the window, or with this
    QTimer *m_poll = nullptr;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_nudged = true;
    QString m_path;
    QString m_connect;
    QString m_files;
    QByteArray m_identity; // of the register the program logged in to
    const DocumentStore::Owner m_owner; // whose files it reads
    std::atomic<bool> m_stop{false};
    // The round in hand ends (its file given back): the program left its register, or stops.
    std::atomic<bool> m_leave{false};
    std::thread m_thread;

    int m_read = 0;
    int m_failed = 0;
    int m_waiting = 0;
    int m_batch = 0;
};
