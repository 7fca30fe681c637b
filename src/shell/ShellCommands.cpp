#include "app/Commands.h"

#include "shell/frmSplash.h"

namespace Commands {

void showSplash()
{
    auto *splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
}

} // namespace Commands
