/*
 * Shows a progress dialog with a cancel button and hands out the callback through which long work
 * moves the bar and learns of a cancel.
 */
#include "exchange/WorkProgress.h"

#include <QApplication>

WorkProgress::WorkProgress(QWidget *parent, const QString &label)
    : m_dialog(new QProgressDialog(label, QStringLiteral("取消"), 0, 1000, parent))
{
    m_dialog->setObjectName(QStringLiteral("prgWork"));
    m_dialog->setWindowTitle(QStringLiteral("请稍候"));
    m_dialog->setWindowModality(Qt::ApplicationModal); // nothing else may write meanwhile
    m_dialog->setMinimumDuration(400);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

WorkProgress::~WorkProgress()
{
    delete m_dialog;
}

void WorkProgress::setLabel(const QString &label)
{
    if (m_dialog) {
        m_dialog->setLabelText(label);
        m_dialog->setValue(0);
    }
}

ExchangeProgress WorkProgress::callback()
{
    // The guarded pointer turns null when the dialog is deleted, so a callback that outlives it
    // asks the work to stop.
    QPointer<QProgressDialog> dialog = m_dialog;
    return [dialog](qint64 done, qint64 total) {
        if (!dialog)
            return false;
        // 300 of 1200 gives 250. An unknown total leaves the bar alone.
        if (total > 0)
            dialog->setValue(int(std::min<qint64>(999, done * 1000 / total)));
        QApplication::processEvents();
        return !dialog->wasCanceled();
    };
}
