#include "app/Commands.h"

namespace Commands {

void openOperators() {}

} // namespace Commands
