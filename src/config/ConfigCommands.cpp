#include "app/Commands.h"

namespace Commands {

void openCompanyInfo() {}
void openNetworkDatabase() {}

} // namespace Commands
