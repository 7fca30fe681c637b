#include "app/Commands.h"

#include "accounts/AuthorityLevel.h"
#include "app/AppState.h"
#include "app/BusyCursor.h"
#include "app/MessageBox.h"
#include "records/frmCatalog.h"
#include "records/frmModifyForm.h"
#include "records/frmNewForm.h"

#include <QApplication>
#include <QPointer>

#include <memory>

namespace {

using Capability = AuthorityLevel::Capability;

// Opens the window modally over the calling window, the busy pointer showing while it loads
// and, on the calling window, until it closes.
template <typename Window> void openModal()
{
    const QPointer<QWidget> caller = QApplication::activeWindow();
    std::unique_ptr<Window> window;
    {
        const BusyCursor busy;
        window = std::make_unique<Window>(caller);
    }
    const WindowBusy busy(caller);
    window->exec();
}

} // namespace

namespace Commands {

void openArchiveTypes()
{
    if (!currentMay(Capability::OpenTypesAndAddType))
        return;
    openModal<frmCatalog>();
}

void openAddRecord()
{
    if (!currentMay(Capability::AddRecord))
        return;
    // A record always goes under the type selected in the tree. The lower levels find the
    // command enabled before anything is selected: say why nothing opens.
    if (appState().CurrentType.isEmpty()) {
        MessageBox::show(QStringLiteral("请先在档案仓库中选择一个档案类型，然后再添加档案。"), QString(),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Information);
        return;
    }
    openModal<frmNewForm>();
}

void openModifyRecord()
{
    if (!currentMay(Capability::ModifyOrDeleteRecord) || appState().CurrentType.isEmpty() ||
        appState().CurrentRecordNo.isEmpty())
        return;
    openModal<frmModifyForm>();
}

} // namespace Commands
