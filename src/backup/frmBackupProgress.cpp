/*
 * Runs a job on a pool thread while a modal dialog reports its progress and lets the user ask it
 * to stop. run() starts the job, waits briefly with nothing on screen, opens the window only if
 * the job is still going, and hands back its result. The worker queues step counts to the window's
 * thread and reads one atomic flag as its stop signal. A cancel only raises that flag; the window
 * stays up until finish().
 */
#include "backup/frmBackupProgress.h"

#include "data/Database.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// How long the work may take before its window shows.
constexpr int MomentMs = 300;

const QString Checking = QStringLiteral("正在校验文件，请稍候...");

} // namespace

frmBackupProgress::frmBackupProgress(QWidget *parent, const QString &caption, const QString &label)
    : QDialog(parent), m_label(label)
{
    setObjectName(QStringLiteral("frmBackupProgress"));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);

    lblStatus = new QLabel(label, this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    prgWork = new QProgressBar(this);
    prgWork->setObjectName(QStringLiteral("prgWork"));
    prgWork->setRange(0, 1000);
    prgWork->setValue(0);
    prgWork->setMinimumWidth(320);
    cmdCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdCancel, &QPushButton::clicked, this, &frmBackupProgress::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(prgWork);
    layout->addWidget(cmdCancel, 0, Qt::AlignRight);
    setFixedSize(sizeHint());
}

void frmBackupProgress::showProgress(qint64 done, qint64 total)
{
    // A step reported after the cancel leaves "cancelling" up.
    if (m_cancelled)
        return;
    if (total <= 0) {
        // The check has no steps to count.
        lblStatus->setText(Checking);
        // An empty range turns the bar into a moving busy sign; the counted branch below puts 0 to
        // 1000 back.
        prgWork->setRange(0, 0);
        cmdCancel->setEnabled(false);
        return;
    }
    // Counted steps can be stopped again once a check is over.
    lblStatus->setText(m_label);
    cmdCancel->setEnabled(true);
    prgWork->setRange(0, 1000);
    // The bar counts in thousandths, and multiplying before dividing keeps them in integer
    // arithmetic: step 3 of 8 gives 3000 / 8 = 375.
    prgWork->setValue(int(done * 1000 / total));
}

void frmBackupProgress::finish()
{
    // Set before the dialog ends, so that reject() and closeEvent() take the ordinary way from
    // here on.
    m_finished = true;
    accept();
}

void frmBackupProgress::reject()
{
    if (m_finished) {
        QDialog::reject();
        return;
    }
    // The worker learns of this at its next progress call, which then returns false.
    m_cancelled = true;
    cmdCancel->setEnabled(false);
    lblStatus->setText(QStringLiteral("正在取消..."));
}

void frmBackupProgress::closeEvent(QCloseEvent *event)
{
    if (m_finished) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    reject();
}

RegisterBackup::Result frmBackupProgress::run(QWidget *parent, const QString &caption, const QString &label, Job job)
{
    frmBackupProgress window(parent, caption, label);
    QPointer<frmBackupProgress> target(&window);
    const RegisterBackup::Progress progress = [&window, target](qint64 done, qint64 total) {
        // Widgets belong to the window's thread, so the step is queued there and the worker goes
        // on without waiting for it to be drawn.
        QMetaObject::invokeMethod(
            &window,
            [target, done, total] {
                if (target)
                    target->showProgress(done, total);
            },
            Qt::QueuedConnection);
        return !window.cancelled();
    };

    QFutureWatcher<RegisterBackup::Result> watcher;
    QEventLoop moment;
    // Both connections are made before setFuture(), so that a job which ends at once does not
    // signal unheard.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &moment, &QEventLoop::quit);
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &window, &frmBackupProgress::finish);
    watcher.setFuture(QtConcurrent::run([job, progress] {
        const RegisterBackup::Result result = job(progress);
        Database::releaseThread();
        return result;
    }));
    QTimer::singleShot(MomentMs, &moment, &QEventLoop::quit);
    if (!watcher.isFinished())
        moment.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal reaches the window in its own loop.
    if (!watcher.isFinished())
        window.exec();
    // The worker's callback holds a reference to the local window, so this function must not
    // return before the job has ended.
    watcher.waitForFinished();
    return watcher.result();
}
