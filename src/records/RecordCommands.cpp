#include "app/Commands.h"

#include "accounts/AuthorityLevel.h"
#include "app/AppState.h"
#include "app/BusyCursor.h"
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
    // A record always goes under the type selected in the tree.
    if (!currentMay(Capability::AddRecord) || appState().CurrentType.isEmpty())
        return;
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
