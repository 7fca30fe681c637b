/*
 * Opens the repository window maximized for operators who have the right, bringing an existing one
 * forward instead of creating a second.
 */
#include "app/Commands.h"

#include "accounts/AuthorityLevel.h"
#include "app/Windows.h"
#include "repository/frmManager.h"

#include <QMdiSubWindow>

namespace Commands {

void openRepository()
{
    if (!currentMay(AuthorityLevel::Capability::OpenRepository))
        return;
    if (Windows::activateInner(QStringLiteral("frmManager"))) {
        if (QWidget *window = Windows::findInner(QStringLiteral("frmManager"))) {
            if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
                sub->showMaximized();
        }
        return;
    }
    // Without a subwindow from showInner, the window is shown maximized on its own.
    auto *window = new frmManager;
    if (QMdiSubWindow *sub = Windows::showInner(window))
        sub->showMaximized();
    else
        window->showMaximized();
}

} // namespace Commands
