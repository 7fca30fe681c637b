#pragma once

#include "data/BulkImport.h"
#include "exchange/Sheet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// What an import would do: which column feeds which field, which rows go in, which are
// refused and why, which types are new.
namespace ImportPlan {

// The five fields, in the order of the exported columns.
enum Field { TypeField, NumberField, FileField, DescriptionField, NotesField };
inline constexpr int FieldCount = 5;

QString fieldName(int field); // "档案类型", "档案号", "文件名", "文件说明", "参考说明"
int fieldLimit(int field);    // characters: 25, 50, 50, 100, 50

struct Mapping {
    std::array<int, FieldCount> column; // -1: no column
    QString fixedType;                  // the type of every row when no column gives it
    bool createTypes = false;           // a type not in the register is created, else refused
    Mapping() { column.fill(-1); }
};

// The mapping a header suggests (档案号, 文件名, 文件说明, 参考说明, a type column, and the
// names other programs give them); letter case and blanks around ignored.
Mapping guess(const QStringList &header);

struct Refusal {
    qint64 row;
    QString number;
    QString reason;
};

struct Plan {
    QString problem; // the mapping cannot work at all: nothing below is set
    qsizetype rows = 0;
    QList<Refusal> refused;
    QStringList newTypes;
    std::vector<qsizetype> accepted; // rows of the sheet to import
    std::vector<int> typeOf;         // per accepted row: index into `types`
    QStringList types;               // stored spellings of the types rows go to
};

Plan make(const Sheet &sheet, const Mapping &mapping, const BulkImport::Existing &existing,
          const ExchangeProgress &progress = {});

// The rows to write, in the sheet's order.
BulkImport::Batch batch(const Sheet &sheet, const Mapping &mapping, const Plan &plan);

// ---- the older register's file, taken whole ----

struct RegisterTables {
    Sheet catalog;
    Sheet detail;
    Sheet config;
    Sheet user;
};

struct Account {
    QString uid;
    QString authority;
};

struct WholePlan {
    Plan records;
    Mapping mapping;
    QList<Refusal> typeRefusals;
    std::optional<ConfigRow> config; // the company information, the current desktop picture kept
    QString configRefusal;
    QList<Account> accounts;
    QList<Refusal> accountRefusals;
    qsizetype refusedCount() const;
};

WholePlan makeWhole(const RegisterTables &tables, const BulkImport::Existing &existing,
                    const QStringList &existingAccounts, const std::optional<ConfigRow> &currentConfig,
                    const ExchangeProgress &progress = {});

} // namespace ImportPlan
