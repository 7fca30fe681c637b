#pragma once

#include <QByteArray>

// Reading what a helper process of ours writes: lines of words, some followed by bytes.
namespace HelperOutput {

// Takes one complete line off the front of `buffer`, without its newline; false while the
// buffer holds none.
inline bool takeLine(QByteArray &buffer, QByteArray &line)
{
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return false;
    line = buffer.left(end);
    buffer.remove(0, end + 1);
    return true;
}

} // namespace HelperOutput
