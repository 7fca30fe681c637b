#pragma once

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QWidget>

// The busy pointer over the whole application for as long as the guard lives.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The busy pointer over one window only, for as long as the guard lives: a modal window
// opened meanwhile keeps its ordinary pointer. A null or vanished window is left alone.
class WindowBusy {
public:
    explicit WindowBusy(QWidget *window) : m_window(window)
    {
        if (m_window)
            m_window->setCursor(Qt::WaitCursor);
    }
    ~WindowBusy()
    {
        if (m_window)
            m_window->unsetCursor();
    }
    WindowBusy(const WindowBusy &) = delete;
    WindowBusy &operator=(const WindowBusy &) = delete;

private:
    QPointer<QWidget> m_window;
};
