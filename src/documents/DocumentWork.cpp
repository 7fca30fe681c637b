#include "documents/DocumentWork.h"

#include "app/AppState.h"
#include "app/Places.h"
#include "app/Register.h"
#include "app/Windows.h"
#include "data/Database.h"
#include "documents/DocumentReading.h"
#include "documents/DocumentStore.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace {

DocumentWork *g_instance = nullptr;

// How often an idle reader looks at the queue: other instances queue files as well.
constexpr int PollMs = 30 * 1000;

} // namespace

DocumentWork::DocumentWork(QMainWindow *window)
    : QObject(window), m_window(window), m_owner(DocumentStore::localOwner())
{
    g_instance = this;
    takeRegister();
    if (window) {
        m_bar = new QProgressBar(window->statusBar());
        m_bar->setObjectName(QStringLiteral("DocumentProgress"));
        m_bar->setMaximumWidth(220);
        m_bar->setTextVisible(true);
        m_bar->setFormat(QStringLiteral("读取档案文件 %v/%m"));
        m_bar->setToolTip(QStringLiteral("正在读取档案文件的文字"));
        m_bar->hide();
        window->statusBar()->addPermanentWidget(m_bar);
    }
    m_poll = new QTimer(this);
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &DocumentWork::nudge);
    m_poll->start();
    DocumentStore::setQueuedHook([this] { nudge(); });
    m_thread = std::thread([this] { run(); });
}

DocumentWork::~DocumentWork()
{
    DocumentStore::setQueuedHook({});
    {
        // Under the lock: set between the reader's look at it and its wait, the stop would
        // go unseen and the wait last for ever.
        const std::lock_guard lock(m_lock);
        m_stop = true;
        m_leave = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    delete m_bar;
    if (g_instance == this)
        g_instance = nullptr;
}

DocumentWork *DocumentWork::instance()
{
    return g_instance;
}

void DocumentWork::takeRegister()
{
    const QString path = appState().DatabasePath;
    const QString connect = appState().ConnectString;
    const QString files = Places::fileFolder();
    const QByteArray identity = registerIdentity();
    const std::lock_guard lock(m_lock);
    if (path != m_path || connect != m_connect || files != m_files || identity != m_identity)
        m_leave = true;
    m_path = path;
    m_connect = connect;
    m_files = files;
    m_identity = identity;
}

void DocumentWork::nudge()
{
    // AppState belongs to the window's thread: the register in use is taken from there.
    if (thread() == QThread::currentThread())
        takeRegister();
    {
        const std::lock_guard lock(m_lock);
        m_nudged = true;
    }
    m_wake.notify_all();
}

int DocumentWork::readAllDocuments()
{
    Database db = openRegister();
    const int waiting = DocumentStore::queueAll(db);
    m_waiting = waiting;
    nudge();
    return waiting;
}

void DocumentWork::run()
{
    const QString claimer = DocumentStore::claimerName();
    while (!m_stop) {
        QString path, connect, files;
        QByteArray identity;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_nudged || m_stop; });
            m_nudged = false;
            if (m_stop)
                break;
            m_leave = false;
            path = m_path;
            connect = m_connect;
            files = m_files;
            identity = m_identity;
        }
        if (path.isEmpty())
            continue;
        const auto open = DocumentReading::pinned([&path, &connect] { return Database::open(path, connect); }, identity);
        // Every waiting file, one after the other; a file that cannot be read is marked so
        // and the next one comes.
        while (!m_leave) {
            try {
                // A read first: an idle reader never takes the register's write lock.
                {
                    Database db = open();
                    const int waiting = DocumentStore::counts(db, m_owner).waiting;
                    report(waiting, {}, {}, false);
                    if (waiting == 0)
                        break;
                }
                const std::optional<DocumentReading::Outcome> outcome =
                    DocumentReading::readNext(open, files, claimer, m_leave, m_owner);
                int waiting = 0;
                {
                    Database db = open();
                    waiting = DocumentStore::counts(db, m_owner).waiting;
                }
                if (!outcome) {
                    report(waiting, {}, {}, false);
                    break;
                }
                if (outcome->givenBack) {
                    // No file can be read until the helper is there: said once a round, the
                    // files left waiting for the next one.
                    tellUnreadable(outcome->entry.file, outcome->failure);
                    report(waiting, {}, {}, false);
                    break;
                }
                report(waiting, outcome->entry.file, outcome->failure, outcome->stored);
            } catch (const DatabaseError &error) {
                // A restored register is the next login's: this program reads no more.
                if (error.kind() == DatabaseError::Kind::Replaced) {
                    report(0, {}, {}, false);
                    return;
                }
                // The register is away or busy: the next nudge or poll tries again.
                break;
            }
        }
    }
}

void DocumentWork::tellUnreadable(const QString &file, const QString &failure)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [file, failure] {
            ShowStatusHint(QStringLiteral("档案文件不能读取：") + file + QStringLiteral("（") + failure +
                           QStringLiteral("）"));
        },
        Qt::QueuedConnection);
}

void DocumentWork::report(int waiting, const QString &file, const QString &failure, bool wasRead)
{
    QMetaObject::invokeMethod(
        this,
        [this, waiting, file, failure, wasRead] {
            if (wasRead)
                ++m_read;
            if (wasRead || !failure.isEmpty())
                ++m_batch;
            if (!failure.isEmpty()) {
                ++m_failed;
                tellUnreadable(file, failure);
            }
            m_waiting = waiting;
            // The bar counts the files of this round: from the first queued to the queue empty.
            if (waiting == 0)
                m_batch = 0;
            if (m_bar) {
                m_bar->setVisible(waiting > 0);
                m_bar->setRange(0, m_batch + waiting);
                m_bar->setValue(m_batch);
            }
            Q_EMIT progressed();
        },
        Qt::QueuedConnection);
}
