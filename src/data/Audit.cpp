/*
 * Writes the audit trail and reads it back. Kinds ties each kind to its stored code and shown
 * text, and the lookups between them all walk that table. record stamps an entry with the current
 * UTC time and the connection's operator and computer, then inserts it. read and count share
 * where, which turns a Filter into SQL with placeholders, and prepared, which binds the values in
 * the same order. Times are compared as text, so rows and bounds must both be made by stamp.
 */
#include "data/Audit.h"

#include "data/Database.h"
#include "data/Guard.h"

#include <QSysInfo>

#include <array>

#include <pwd.h>
#include <unistd.h>

namespace Audit {

namespace {

struct KindName {
    Kind kind;
    const char *code;
    const char *text;
};

// kinds() returns this order. The codes stand in stored rows: after a change of one, fromCode no
// longer knows the older rows and text shows their bare code. A further kind needs the array size
// raised too.
const std::array<KindName, 13> Kinds{{
    {Kind::RecordAdd, "record.add", "添加档案"},
    {Kind::RecordModify, "record.modify", "修改档案"},
    {Kind::RecordDelete, "record.delete", "删除档案"},
    {Kind::TypeAdd, "type.add", "添加档案类型"},
    {Kind::TypeRename, "type.rename", "修改档案类型"},
    {Kind::TypeDelete, "type.delete", "删除档案类型"},
    {Kind::Company, "company", "配置公司信息"},
    {Kind::OperatorAdd, "operator.add", "添加操作员"},
    {Kind::OperatorDelete, "operator.delete", "删除操作员"},
    {Kind::Import, "import", "导入数据"},
    {Kind::Backup, "backup", "备份数据库"},
    {Kind::Restore, "restore", "恢复数据库"},
    {Kind::Statements, "statements", "执行数据库语句"},
}};

// UTC with milliseconds ("2026-12-22T07:30:45.123Z"): sorts as it reads, the same on
// every computer of an office.
QString stamp(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// The start of a local day as a bound on the stamps. A stamp holds a year up to 9999 in UTC:
// a start past those years is after every row, and has no stamp.
struct DayStart {
    QString stamp;
    bool afterAll = false;
};

DayStart startOfLocalDay(const QDate &day)
{
    // Midnight is taken in local time and then converted. At UTC+8 the day 2026-12-22 starts at
    // "2026-12-21T16:00:00.000Z".
    const QDateTime start = QDateTime(day, QTime(0, 0)).toUTC();
    return {stamp(start), start.date().year() > 9999};
}

// The condition and its values: only fixed column names reach the statement text.
struct Where {
    QString sql;
    QStringList values;
};

// Each condition and its value are added together, so the placeholders and values keep one order.
// beforeId 50 with kind "backup" gives WHERE "Id" < ? AND "Kind" = ? and the values "50" and
// "backup".
Where where(const Filter &filter, qint64 beforeId)
{
    QStringList conditions;
    Where result;
    if (beforeId > 0) {
        conditions << QStringLiteral(R"("Id" < ?)");
        // Bound as text like the other values; in SQLite the integer affinity of the column turns
        // it back into a number for the comparison.
        result.values << QString::number(beforeId);
    }
    if (!filter.operatorName.isEmpty()) {
        conditions << QStringLiteral(R"("Operator" = ?)");
        result.values << filter.operatorName;
    }
    if (!filter.kind.isEmpty()) {
        conditions << QStringLiteral(R"("Kind" = ?)");
        result.values << filter.kind;
    }
    // A bound no row can meet is a condition of either engine.
    const QString none = QStringLiteral("1 = 0");
    if (filter.from) {
        const DayStart from = startOfLocalDay(*filter.from);
        if (from.afterAll) {
            conditions << none;
        } else {
            conditions << QStringLiteral(R"("At" >= ?)");
            result.values << from.stamp;
        }
    }
    // The last day is included whole by stopping before the start of the next one. Stepping by
    // calendar day rather than by 24 hours also fits days on which the clocks change.
    if (filter.to) {
        // The day after the calendar's last one ends after every row.
        const DayStart end = startOfLocalDay(filter.to->addDays(1));
        if (!end.afterAll) {
            conditions << QStringLiteral(R"("At" < ?)");
            result.values << end.stamp;
        }
    }
    if (!conditions.isEmpty())
        result.sql = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return result;
}

Statement prepared(Database &db, const QString &sql, const QStringList &values)
{
    Statement statement = db.prepare(sql);
    // Placeholders count from 1, the list from 0.
    for (qsizetype i = 0; i < values.size(); ++i)
        statement.bind(int(i + 1), values[i]);
    return statement;
}

} // namespace

QString createStatement()
{
    // record leaves "Id" out of its insert, and SQLite then numbers the row itself. read relies on
    // these numbers for its order and its paging.
    return QStringLiteral(R"sql(CREATE TABLE "Audit" (
  "Id" INTEGER PRIMARY KEY,
  "At" TEXT NOT NULL,
  "Operator" TEXT NOT NULL,
  "Computer" TEXT NOT NULL,
  "Kind" TEXT NOT NULL,
  "Subject" TEXT NOT NULL,
  "Before" TEXT NOT NULL,
  "After" TEXT NOT NULL
))sql");
}

QList<Kind> kinds()
{
    QList<Kind> list;
    for (const KindName &k : Kinds)
        list << k.kind;
    return list;
}

// Gives an empty text for a kind that is not in Kinds.
QString code(Kind kind)
{
    for (const KindName &k : Kinds)
        if (k.kind == kind)
            return QLatin1String(k.code);
    return {};
}

// The comparison is exact, letter case included; an unknown code gives nothing.
std::optional<Kind> fromCode(const QString &stored)
{
    for (const KindName &k : Kinds)
        if (stored == QLatin1String(k.code))
            return k.kind;
    return std::nullopt;
}

QString text(const QString &stored)
{
    for (const KindName &k : Kinds)
        if (stored == QLatin1String(k.code))
            return QString::fromUtf8(k.text);
    return stored;
}

QString encode(const Values &values)
{
    // No values give an empty text, not "{}".
    if (values.isEmpty())
        return {};
    const auto quoted = [](const QString &text) {
        QString out = QStringLiteral("\"");
        for (const QChar c : text) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\') + c;
            else if (c == QLatin1Char('\n'))
                out += QStringLiteral("\\n");
            else if (c == QLatin1Char('\r'))
                out += QStringLiteral("\\r");
            else if (c == QLatin1Char('\t'))
                out += QStringLiteral("\\t");
            else if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
        return out + QLatin1Char('"');
    };
    QStringList members;
    for (const auto &[name, value] : values)
        members << quoted(name) + QLatin1Char(':') + quoted(value);
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

void record(Database &db, const Entry &entry)
{
    // Every server register has the table from its making; only an old file may lack it.
    if (!db.isServer() && !db.hasTable(Table))
        return;
    const AuditContext &who = db.auditContext();
    // Named so that it lives until the insert has run; an unnamed temporary would be gone at the
    // end of its own statement.
    const AuditTrailWrite permitted;
    db.prepare(QStringLiteral(R"(INSERT INTO "Audit" ("At", "Operator", "Computer", "Kind", "Subject", "Before", "After") VALUES (?, ?, ?, ?, ?, ?, ?))"),
               {stamp(QDateTime::currentDateTimeUtc()), who.operatorName, who.computer, code(entry.kind),
                entry.subject, entry.before, entry.after})
        .exec();
}

QString computerName()
{
    // Looked up at the first call and kept for the life of the process.
    static const QString name = QSysInfo::machineHostName();
    return name;
}

QString systemUser()
{
    static const QString name = [] {
        // getpwuid returns storage that a later call may overwrite, so the name is copied at once.
        // It is null when the user id has no account entry.
        const passwd *account = getpwuid(geteuid());
        return account ? QString::fromLocal8Bit(account->pw_name) : QString::number(geteuid());
    }();
    return name;
}

// For the next page, pass the id of the last row received as beforeId. Rows added meanwhile have
// higher ids and do not shift the pages, as they would with an offset.
QList<Row> read(Database &db, const Filter &filter, int limit, qint64 beforeId)
{
    const Where w = where(filter, beforeId);
    // LIMIT is the last placeholder, so its value must follow those of the condition.
    Statement statement =
        prepared(db,
                 QStringLiteral(R"(SELECT "Id", "At", "Operator", "Computer", "Kind", "Subject", "Before", "After" FROM "Audit")")
                     + w.sql + QStringLiteral(R"( ORDER BY "Id" DESC LIMIT ?)"),
                 w.values + QStringList{QString::number(limit)});
    QList<Row> rows;
    while (statement.next()) {
        Row row;
        // The column numbers follow the SELECT list above; a change there must be made here too.
        row.id = statement.text(0).toLongLong();
        row.at = QDateTime::fromString(statement.text(1), Qt::ISODateWithMs).toUTC();
        row.operatorName = statement.text(2);
        row.computer = statement.text(3);
        row.kind = statement.text(4);
        row.subject = statement.text(5);
        row.before = statement.text(6);
        row.after = statement.text(7);
        rows.append(row);
    }
    return rows;
}

qint64 count(Database &db, const Filter &filter)
{
    // With 0 there is no bound on the id: the count covers the whole filter, not what is left
    // after a page.
    const Where w = where(filter, 0);
    Statement statement = prepared(db, QStringLiteral(R"(SELECT count(*) FROM "Audit")") + w.sql, w.values);
    return statement.next() ? statement.text(0).toLongLong() : 0;
}

QStringList operators(Database &db)
{
    // The names come from the trail itself, so an operator deleted since still appears while rows
    // name him.
    Statement statement =
        db.prepare(QStringLiteral(R"(SELECT DISTINCT "Operator" FROM "Audit" ORDER BY "Operator")"));
    QStringList names;
    while (statement.next())
        names << statement.text(0);
    return names;
}

} // namespace Audit
