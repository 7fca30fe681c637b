/*
 * Starts the automatic backup first, then shows a splash window that frees itself when closed.
 */
#include "app/Commands.h"

#include "shell/frmSplash.h"

namespace Commands {

void showSplash()
{
    startAutomaticBackup();
    auto *splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
}

} // namespace Commands
