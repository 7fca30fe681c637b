#pragma once

#include "exchange/Sheet.h"

#include <QPointer>
#include <QProgressDialog>

// A progress bar with a cancel button over a window for long work on the window's own
// thread: it shows itself when the work lasts, and keeps the window painted.
class WorkProgress {
public:
    WorkProgress(QWidget *parent, const QString &label);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    void setLabel(const QString &label);
    ExchangeProgress callback();
    QProgressDialog *dialog() const { return m_dialog; }

private:
    QPointer<QProgressDialog> m_dialog;
};
