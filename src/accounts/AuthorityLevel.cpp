/*
 * Maps authority texts to ordered levels and answers what a level may do. Each check by text goes
 * through of() first, and currentMay() feeds in the authority held in the application state.
 */
#include "accounts/AuthorityLevel.h"

#include "app/AppState.h"

namespace {

// The position in this list is the numeric value of Level, so both must keep the same order: the
// third text has index 2, which is MayModify.
const QStringList Texts = {QStringLiteral("只能添加"), QStringLiteral("不能修改"),
                           QStringLiteral("可以修改"), QStringLiteral("超级权限")};

} // namespace

AuthorityLevel::Level AuthorityLevel::of(const QString &text)
{
    const qsizetype index = Texts.indexOf(text);
    return index < 0 ? AddOnly : Level(index);
}

QString AuthorityLevel::text(Level level)
{
    return Texts.at(level);
}

QStringList AuthorityLevel::texts()
{
    return Texts;
}

bool AuthorityLevel::isKnown(const QString &text)
{
    return Texts.contains(text);
}

bool AuthorityLevel::may(const QString &authority, Capability capability)
{
    return may(of(authority), capability);
}

bool AuthorityLevel::may(Level level, Capability capability)
{
    switch (capability) {
    case Capability::OpenRepository:
    case Capability::AddRecord:
    case Capability::OpenTypesAndAddType:
    case Capability::NetworkDatabaseTipAbout:
        return true;
    case Capability::SeeDetailsAndOpenFile:
    case Capability::Search:
        // Levels are compared by number: NoModify (1) passes here but fails the MayModify (2) test
        // below.
        return level >= NoModify;
    case Capability::ModifyOrDeleteRecord:
    case Capability::RenameOrDeleteType:
    case Capability::CompanyInformation:
    case Capability::BackupAndRestore:
        return level >= MayModify;
    case Capability::OperatorAccounts:
    case Capability::AuditTrail:
        return level == Super;
    }
    // A value outside the enumeration is refused.
    return false;
}

bool currentMay(AuthorityLevel::Capability capability)
{
    return AuthorityLevel::may(appState().CurrentAuthority, capability);
}
