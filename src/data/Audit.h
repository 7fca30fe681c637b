#pragma once

#include "data/AuditContext.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The audit trail: one row for every write of the program, added in the write's own
// transaction. The program only ever adds rows (the connection refuses anything else).
// A register made before the trail has no table for it: it is written without rows, and
// `dossiva-db upgrade` adds the table.
namespace Audit {

inline const QString Table = QStringLiteral("Audit");

// The creating statement (plain SQL that another engine reads alike).
QString createStatement();

enum class Kind {
    RecordAdd,
    RecordModify,
    RecordDelete,
    TypeAdd,
    TypeRename,
    TypeDelete,
    Company,
    OperatorAdd,
    OperatorDelete,
    Import,
    Backup,
    Restore,
    Statements,
};

// Every kind, in the order the audit window offers them.
QList<Kind> kinds();
// As stored: a fixed code, never translated.
QString code(Kind kind);
std::optional<Kind> fromCode(const QString &code);
// As shown: "添加档案", ...; an unknown code shows as it is stored.
QString text(const QString &code);

// Named values in the order given, as one JSON object (the before and after columns).
using Values = QList<QPair<QString, QString>>;
QString encode(const Values &values);

struct Entry {
    Kind kind;
    QString subject; // what was written to, in a few words
    QString before;  // encode()d values, empty when there were none
    QString after;
};

// Adds the entry inside the caller's open transaction, acting as the connection's
// context; nothing when the register has no audit table.
void record(Database &db, const Entry &entry);

// The computer this process runs on.
QString computerName();
// The system account this process runs as (its name, else its number).
QString systemUser();

// ---- Reading ----

struct Row {
    qint64 id = 0;
    QDateTime at; // UTC
    QString operatorName;
    QString computer;
    QString kind; // the code
    QString subject;
    QString before;
    QString after;
};

// Narrows the listing; an empty field narrows nothing. Dates are local calendar days.
struct Filter {
    QString operatorName;
    QString kind; // a code
    std::optional<QDate> from;
    std::optional<QDate> to;
};

// Up to `limit` rows, newest first, older than `beforeId` (0: from the newest).
QList<Row> read(Database &db, const Filter &filter, int limit, qint64 beforeId = 0);
qint64 count(Database &db, const Filter &filter);
// Every operator named in the trail.
QStringList operators(Database &db);

} // namespace Audit
