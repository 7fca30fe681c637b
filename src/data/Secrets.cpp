/*
 * Turns core files off in two separate ways, trying the second even when the first fails.
 */
#include "data/Secrets.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace Secrets {

bool keepOutOfCoreFiles()
{
    const rlimit none{0, 0};
    const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

} // namespace Secrets
