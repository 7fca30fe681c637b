/*
 * Opens the company form as an inner window and the register choice as a modal dialog, each only
 * when the current operator holds the right for it.
 */
#include "app/Commands.h"

#include "accounts/AuthorityLevel.h"
#include "app/MessageBox.h"
#include "app/Windows.h"
#include "config/ConfigForm.h"
#include "config/NetData.h"

#include <QMdiSubWindow>

namespace Commands {

void openCompanyInfo()
{
    if (!currentMay(AuthorityLevel::Capability::CompanyInformation)) {
        MessageBox::show(QStringLiteral("您的权限不能修改公司信息！"), QStringLiteral("权限不足"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation);
        return;
    }
    if (Windows::activateInner(QStringLiteral("ConfigForm")))
        return;
    if (QMdiSubWindow *sub = Windows::showInner(new ConfigForm)) {
        // A fixed dialog frame without control box, minimise or maximise button.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        // Changing the flags of a shown widget hides it, so it has to be shown again.
        sub->show();
    }
}

void openNetworkDatabase()
{
    // Without the right this command ends silently, unlike the one above.
    if (!currentMay(AuthorityLevel::Capability::NetworkDatabaseTipAbout))
        return;
    MainFrame *frame = Windows::mainFrame();
    NetData dialog(frame ? frame->widget() : nullptr);
    dialog.exec();
}

} // namespace Commands
