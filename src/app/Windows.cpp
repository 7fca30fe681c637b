#include "app/Windows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

MainFrame *g_mainFrame = nullptr;
RepositoryWindow *g_repository = nullptr;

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
