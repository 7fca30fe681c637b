#pragma once

#include <QStringList>

// The registers recently in use through the network database window, newest first.
namespace RecentRegisters {

inline constexpr int Count = 5;

QStringList list();

// Puts the paths first, in their order, the ones already listed moving up. A path that
// names no file is left out: only registers that were really in use are offered again.
void remember(const QStringList &paths);

} // namespace RecentRegisters
