/*
 * Opens the export, import, catalogue and label windows, and adds a menu item for each. Authority
 * is looked at twice for the first three: addTo() greys out what is not allowed when the menu is
 * filled, and the open functions ask again at each call, which also covers callers that bypass the
 * menu.
 */
#include "exchange/ExchangeCommands.h"

#include "accounts/AuthorityLevel.h"
#include "app/BusyCursor.h"
#include "app/MessageBox.h"
#include "exchange/PrintForm.h"
#include "exchange/frmExport.h"
#include "exchange/frmImport.h"

#include <QAction>
#include <QMenu>

namespace ExchangeCommands {

namespace {

using Capability = AuthorityLevel::Capability;

// True means the command must stop, and the user has then already been told why.
bool refused(QWidget *parent, bool allowed, const QString &text)
{
    if (allowed)
        return false;
    MessageBox::show(text, QStringLiteral("权限不足"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, parent);
    return true;
}

// `busy` is declared first, so it lasts from before the window is built until after it is
// destroyed.
template <typename Window> void run(QWidget *parent)
{
    const WindowBusy busy(parent);
    Window window(parent);
    window.exec();
}

} // namespace

bool mayExport()
{
    return currentMay(Capability::SeeDetailsAndOpenFile);
}

bool mayPrintCatalogue()
{
    return currentMay(Capability::SeeDetailsAndOpenFile);
}

bool mayImport()
{
    return currentMay(Capability::AddRecord) && currentMay(Capability::OpenTypesAndAddType);
}

void openExport(QWidget *parent)
{
    if (!refused(parent, mayExport(), QStringLiteral("您的权限不能导出档案！")))
        run<frmExport>(parent);
}

void openImport(QWidget *parent)
{
    if (!refused(parent, mayImport(), QStringLiteral("您的权限不能导入档案！")))
        run<frmImport>(parent);
}

void openCatalogue(QWidget *parent)
{
    if (!refused(parent, mayPrintCatalogue(), QStringLiteral("您的权限不能打印档案目录！")))
        run<frmPrintCatalog>(parent);
}

void openLabels(QWidget *parent)
{
    run<frmLabels>(parent);
}

void addTo(QMenu *menu, QWidget *window)
{
    // The slot copies `window` and `command` because it runs long after this lambda's arguments
    // are gone. With `window` as context, the connection ends when that widget is destroyed.
    const auto item = [&](const char *name, const QString &caption, bool enabled, void (*command)(QWidget *)) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, window, [window, command] { command(window); });
    };
    item("MnuExport", QStringLiteral("&W 导出档案"), mayExport(), &openExport);
    item("MnuImport", QStringLiteral("&I 导入档案"), mayImport(), &openImport);
    item("MnuPrintCatalog", QStringLiteral("&G 打印档案目录"), mayPrintCatalogue(), &openCatalogue);
    item("MnuPrintLabels", QStringLiteral("&B 打印档案标签"), true, &openLabels);
}

} // namespace ExchangeCommands
