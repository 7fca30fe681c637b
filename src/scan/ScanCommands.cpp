/*
 * Shows the scanning window modally and returns once it is closed.
 */
#include "app/Commands.h"

#include "scan/frmScan.h"

namespace Commands {

void openScan(QWidget *parent)
{
    frmScan window(parent);
    window.exec();
}

} // namespace Commands
