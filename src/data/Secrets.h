#pragma once

// The database password and the page keys live in the process's memory. A crash must not
// write them to a core file: a program that holds them calls this first, before it reads
// any setting. It also keeps other processes of the user from reading its memory.
namespace Secrets {

// No core file (limit 0, and not dumpable, which also holds when cores go to a program).
// False when the system refused either.
bool keepOutOfCoreFiles();

} // namespace Secrets
