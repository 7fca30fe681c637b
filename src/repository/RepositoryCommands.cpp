#include "app/Commands.h"

namespace Commands {

void openRepository() {}

} // namespace Commands
