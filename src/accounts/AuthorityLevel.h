#pragma once

#include <QString>
#include <QStringList>

// The four authority levels, lowest to highest, and what each may do. Every window that
// gates a command asks here; an unknown text counts as the lowest level.
class AuthorityLevel {
public:
    enum Level { AddOnly = 0, NoModify = 1, MayModify = 2, Super = 3 };

    static Level of(const QString &text);
    static QString text(Level level);
    static QStringList texts(); // "只能添加", "不能修改", "可以修改", "超级权限"
    static bool isKnown(const QString &text);

    enum class Capability {
        OpenRepository,
        SeeDetailsAndOpenFile,
        AddRecord,
        ModifyOrDeleteRecord,
        Search,
        OpenTypesAndAddType,
        RenameOrDeleteType,
        CompanyInformation,
        OperatorAccounts,
        NetworkDatabaseTipAbout,
        BackupAndRestore, // as the company information
        AuditTrail,       // as the operator accounts
    };

    static bool may(const QString &authority, Capability capability);
    static bool may(Level level, Capability capability);
};

// The level of the logged-in operator.
bool currentMay(AuthorityLevel::Capability capability);
