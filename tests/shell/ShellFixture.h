#pragma once

#include "app/AppState.h"
#include "shell/frmMain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

// Runs the deletions queued by windows that closed with WA_DeleteOnClose.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A main window for one test; deleted without its exit question when the test ends.
class MainWindowGuard {
public:
    MainWindowGuard() : m_window(new frmMain) {}
    ~MainWindowGuard()
    {
        delete m_window.data();
        flushDeletes();
    }
    MainWindowGuard(const MainWindowGuard &) = delete;
    MainWindowGuard &operator=(const MainWindowGuard &) = delete;

    frmMain *operator->() const { return m_window; }
    frmMain *get() const { return m_window; }
    bool alive() const { return !m_window.isNull(); }

private:
    QPointer<frmMain> m_window;
};
