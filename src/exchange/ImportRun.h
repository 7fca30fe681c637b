#pragma once

#include "exchange/ImportPlan.h"

#include <QList>
#include <QString>

class Database;

// Carrying out an import the operator has seen planned: one transaction, all or nothing.
namespace ImportRun {

// The older register's four tables read from the file.
ImportPlan::RegisterTables readRegister(const QString &path, const QStringList &tables,
                                        const ExchangeProgress &progress = {});

struct Current {
    BulkImport::Existing existing;
    QStringList accounts;
    std::optional<ConfigRow> config;
};
// What the register holds that an import must not collide with; the operators and the
// company information only for an older register's file imported whole (on a server only
// "超级权限" may list the operators).
Current readCurrent(Database &db, bool whole);

// Writes the accepted rows and the new types. Throws DatabaseError (Duplicate: another
// instance wrote the same number or type meanwhile) and ExchangeCancelled.
void writeRows(Database &db, const Sheet &sheet, const ImportPlan::Mapping &mapping,
               const ImportPlan::Plan &plan, const ExchangeProgress &progress = {});

struct NewAccount {
    QString uid;
    QString authority;
    QString password; // shown once, stored only as its hash
};
// Writes types, records, company information and the operators with new passwords.
QList<NewAccount> writeWhole(Database &db, const ImportPlan::RegisterTables &tables,
                             const ImportPlan::WholePlan &plan, const ExchangeProgress &progress = {});

// "第 12 行  档案号 A-1：档案号为空", one refusal per line.
QString describe(const ImportPlan::Refusal &refusal);

} // namespace ImportRun
