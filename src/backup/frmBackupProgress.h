#pragma once

#include "backup/RegisterBackup.h"

#include <QDialog>

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of a backup, a check or a restore, run off the window's thread. The window
// shows itself only when the work lasts more than a moment; until then the other windows
// take no input. Cancelling stops the work between two steps.
class frmBackupProgress : public QDialog {
    Q_OBJECT
public:
    using Job = std::function<RegisterBackup::Result(const RegisterBackup::Progress &)>;

    // Runs `job` and gives its result once it ended.
    static RegisterBackup::Result run(QWidget *parent, const QString &caption, const QString &label, Job job);

    frmBackupProgress(QWidget *parent, const QString &caption, const QString &label);

    void showProgress(qint64 done, qint64 total);
    bool cancelled() const { return m_cancelled; }
    void finish();

    // The cancel button, Esc and the close box ask the work to stop; it closes when it has.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *lblStatus = nullptr;
    QProgressBar *prgWork = nullptr;
    QPushButton *cmdCancel = nullptr;
    QString m_label;
    std::atomic_bool m_cancelled{false};
    bool m_finished = false;
};
