#include "app/Windows.h"

#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace {

MainFrame *g_mainFrame = nullptr;
RepositoryWindow *g_repository = nullptr;

// Ctrl+F4 closes an inner window on every desktop: the close keys of the window's own menu
// follow the desktop's key scheme, which on Linux gives Ctrl+W alone.
void addControlF4(QMdiSubWindow *sub)
{
    const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence controlF4(Qt::CTRL | Qt::Key_F4);
    if (!sub->systemMenu() || platform.contains(controlF4))
        return;
    const QList<QAction *> actions = sub->systemMenu()->actions();
    for (QAction *action : actions) {
        if (!action->shortcuts().isEmpty() && action->shortcuts() == platform) {
            action->setShortcuts(platform + QList<QKeySequence>{controlF4});
            return;
        }
    }
}

} // namespace

namespace Windows {

MainFrame *mainFrame()
{
    return g_mainFrame;
}

void setMainFrame(MainFrame *frame)
{
    g_mainFrame = frame;
}

QWidget *findInner(const QString &objectName)
{
    if (!g_mainFrame || !g_mainFrame->mdiArea())
        return nullptr;
    const QList<QMdiSubWindow *> subs = g_mainFrame->mdiArea()->subWindowList();
    for (QMdiSubWindow *sub : subs) {
        if (sub->widget() && sub->widget()->objectName() == objectName)
            return sub->widget();
    }
    return nullptr;
}

QMdiSubWindow *showInner(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!g_mainFrame || !g_mainFrame->mdiArea()) {
        window->show();
        return nullptr;
    }
    QMdiArea *area = g_mainFrame->mdiArea();
    // The area would maximise whatever comes up while a maximised window is active; the
    // fixed-size windows keep their own size, only the repository window is maximised.
    area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    QMdiSubWindow *sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    addControlF4(sub);
    window->show();
    return sub;
}

bool activateInner(const QString &objectName)
{
    QWidget *window = findInner(objectName);
    if (!window)
        return false;
    auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    if (sub) {
        if (sub->isMinimized())
            sub->showNormal();
        g_mainFrame->mdiArea()->setActiveSubWindow(sub);
    }
    window->raise();
    return true;
}

RepositoryWindow *repository()
{
    return g_repository;
}

void setRepository(RepositoryWindow *window)
{
    g_repository = window;
}

} // namespace Windows

void ShowStatusHint(const QString &text)
{
    if (MainFrame *frame = Windows::mainFrame())
        frame->showStatusHint(text);
}
