/*
 * Opens the operator accounts window for an operator whose level allows it, and passes a login
 * request on to frmLogin.
 */
#include "app/Commands.h"

#include "accounts/AuthorityLevel.h"
#include "accounts/frmLogin.h"
#include "accounts/frmOperator.h"
#include "app/MessageBox.h"
#include "app/Windows.h"

#include <QMdiSubWindow>

namespace Commands {

void openOperators()
{
    if (!currentMay(AuthorityLevel::Capability::OperatorAccounts)) {
        MessageBox::show(QStringLiteral("只有超级权限的操作员才能管理操作员帐号！"),
                         QStringLiteral("权限不足"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Exclamation);
        return;
    }
    // An operator window that is already open ends the command here, so a second one is not built.
    if (Windows::activateInner(QStringLiteral("frmOperator")))
        return;
    if (QMdiSubWindow *sub = Windows::showInner(new frmOperator)) {
        // A fixed dialog frame: no minimise or maximise button.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        // Changing the window flags hides a widget in Qt, so it has to be shown again.
        sub->show();
    }
}

bool logInToRegisterInUse(QWidget *parent)
{
    return frmLogin::logInToAnotherRegister(parent);
}

} // namespace Commands
