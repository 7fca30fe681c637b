#include "app/Commands.h"

namespace Commands {

void openArchiveTypes() {}
void openAddRecord() {}
void openModifyRecord() {}

} // namespace Commands
