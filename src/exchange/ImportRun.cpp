/*
 * Carries a plan out against the database: readRegister and readCurrent supply what ImportPlan
 * judges, then writeRows or writeWhole turns the finished plan into a batch and hands it to
 * BulkImport. Both go through the local write, which turns a cancelled outcome into
 * ExchangeCancelled, so a normal return means the batch was not cancelled.
 */
#include "exchange/ImportRun.h"

#include "accounts/Password.h"
#include "data/Database.h"
#include "exchange/SourceFile.h"

namespace ImportRun {

namespace {

// An empty progress must stay empty; wrapped in the closure it would look callable and fail at the
// first call.
BulkImport::Progress rowProgress(const ExchangeProgress &progress, qint64 total)
{
    if (!progress)
        return {};
    return [progress, total](qint64 done) { return progress(done, total); };
}

void write(Database &db, const BulkImport::Batch &batch, const ExchangeProgress &progress, qint64 total)
{
    if (BulkImport::write(db, batch, rowProgress(progress, total)) == BulkImport::Outcome::Cancelled)
        throw ExchangeCancelled();
}

} // namespace

ImportPlan::RegisterTables readRegister(const QString &path, const QStringList &tables,
                                        const ExchangeProgress &progress)
{
    SourceFile::Inspection inspection;
    inspection.kind = SourceFile::byContent(path);
    inspection.tables = tables;
    const auto table = [&](const char *name) {
        return SourceFile::read(path, inspection, SourceFile::tableNamed(tables, QLatin1String(name)), progress);
    };
    // Filled by position, so the order must match the members of RegisterTables.
    return {table("Catalog"), table("Detail"), table("Config"), table("User")};
}

Current readCurrent(Database &db, bool whole)
{
    Current current;
    current.existing = BulkImport::readExisting(db);
    if (!whole)
        return current;
    for (const UserRow &user : UserTable::readAll(db))
        current.accounts << user.uid;
    current.config = ConfigTable::readFirst(db);
    return current;
}

void writeRows(Database &db, const Sheet &sheet, const ImportPlan::Mapping &mapping, const ImportPlan::Plan &plan,
               const ExchangeProgress &progress)
{
    write(db, ImportPlan::batch(sheet, mapping, plan), progress, qint64(plan.accepted.size()));
}

QList<NewAccount> writeWhole(Database &db, const ImportPlan::RegisterTables &tables,
                             const ImportPlan::WholePlan &plan, const ExchangeProgress &progress)
{
    BulkImport::Batch batch = ImportPlan::batch(tables.detail, plan.mapping, plan.records);
    batch.config = plan.config;
    QList<NewAccount> accounts;
    for (const ImportPlan::Account &account : plan.accounts) {
        // The clear password goes only into the returned list, the batch gets the stored form. As
        // write throws on cancelling, no password is handed out for operators that were not
        // written.
        const QString password = GeneratePassword();
        accounts.append({account.uid, account.authority, password});
        batch.users.append({account.uid, StoredPassword(db, account.uid, password), account.authority});
    }
    write(db, batch, progress, qint64(plan.records.accepted.size()));
    return accounts;
}

QString describe(const ImportPlan::Refusal &refusal)
{
    // The number and the reason are filled in by one arg call, so a "%3" inside a number is not
    // taken for a placeholder.
    return QStringLiteral("第 %1 行  %2：%3")
        .arg(refusal.row)
        .arg(refusal.number.isEmpty() ? QStringLiteral("（无档案号）") : refusal.number, refusal.reason);
}

} // namespace ImportRun
