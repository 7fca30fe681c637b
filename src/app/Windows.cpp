#include "app/Windows.h"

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
