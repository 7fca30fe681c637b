#include "app/Commands.h"

namespace Commands {

// The splash screen and main window come here.
void showSplash() {}

} // namespace Commands
