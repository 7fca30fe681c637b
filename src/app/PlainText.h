#pragma once

#include <QString>

// A window title takes "[*]" for the place of its modified mark and drops it; a title built
// from outside data (a type name, a record number) shows it as it stands.
inline QString literalTitle(QString title)
{
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
