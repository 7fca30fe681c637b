#pragma once

#include <QString>

#include <functional>

class QIODevice;

// Files the program writes for the operator (exports, PDF): what the chosen name leads to is
// written, as a save in a desktop program does.
namespace OutputFile {

// True when `path`, or the file a link at it names, is the register file `registerPath`
// (by device and inode: a second name is the same file). Never for a register on a server.
bool isRegister(const QString &path, const QString &registerPath);
// The same for an open descriptor (standard output).
bool isRegister(int descriptor, const QString &registerPath);

// Writes what `fill` puts into the device at `path`. A plain file, also one a link names
// (the link stays), is replaced only once the new one is whole: a failure or what `fill`
// throws leaves the earlier file as it was. A FIFO or a device is written as it stands. The
// register `registerPath` is never written. Throws ExchangeError; passes on what `fill` throws.
void write(const QString &path, const QString &registerPath, const std::function<void(QIODevice &)> &fill);

} // namespace OutputFile
