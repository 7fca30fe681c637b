#include "app/Commands.h"

namespace Commands {

void openScan(QWidget *) {}

} // namespace Commands
