#pragma once

#include <QString>

// Who acts through a register connection: the operator logged in and the computer.
struct AuditContext {
    QString operatorName;
    QString computer;
};
