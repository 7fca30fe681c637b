/*
 * Opens the audit window for those permitted, bringing one already open forward instead of making
 * another.
 */
#include "app/Commands.h"

#include "app/Windows.h"
#include "audit/frmAudit.h"

namespace Commands {

void openAuditTrail()
{
    if (!frmAudit::permitted(nullptr))
        return;
    if (Windows::activateInner(QStringLiteral("frmAudit")))
        return;
    Windows::showInner(new frmAudit);
}

} // namespace Commands
