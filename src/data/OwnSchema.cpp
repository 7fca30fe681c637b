/*
 * Works out which schema rows the register's own statements produce and judges a file's rows
 * against them. build() runs the statements one at a time in a scratch database and records what
 * each adds to the listing; reference() keeps that result for the process, and judge() crosses a
 * file's rows off against it. Statement texts are compared through normalised(), so layout alone
 * makes no difference. A statement that fails in the scratch database ends the process.
 */
#include "data/OwnSchema.h"

#include "data/Schema.h"

#include <sqlite3.h>

namespace OwnSchema {

namespace {

QList<RegisterFile::SchemaRow> rowsOf(sqlite3 *db)
{
    QList<RegisterFile::SchemaRow> rows;
    sqlite3_stmt *statement = nullptr;
    // If this fails the statement stays null: the loop is skipped, finalizing null does nothing,
    // and the list is empty.
    sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &statement, nullptr);
    const auto text = [statement](int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    };
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        RegisterFile::SchemaRow row{text(0), text(1), text(2), std::nullopt};
        // Indexes the engine makes by itself, as for a UNIQUE column, have no text; that must stay
        // distinct from an empty one.
        if (sqlite3_column_type(statement, 3) != SQLITE_NULL)
            row.sql = text(3);
        rows.append(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace

Reference build(const QList<Schema::Object> &objects, void (*configure)(sqlite3 *))
{
    Reference reference;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        qFatal("the engine cannot open a database in memory");
    if (configure)
        configure(db);
    QList<RegisterFile::SchemaRow> before;
    for (const Schema::Object &object : objects) {
        if (sqlite3_exec(db, object.sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("the register's own statement fails: %s", sqlite3_errmsg(db));
        QList<RegisterFile::SchemaRow> after = rowsOf(db);
        Reference::Object own;
        own.optional = object.optional;
        for (const RegisterFile::SchemaRow &row : after) {
            // Whatever was not listed before belongs to this object: a table with a UNIQUE column
            // gives two rows, its own and the automatic index.
            if (before.contains(row))
                continue;
            own.rows.append(row);
            if (row.type == QLatin1String("table"))
                reference.tables.insert(row.name);
        }
        reference.objects.append(own);
        before = after;
    }
    sqlite3_close(db);
    return reference;
}

namespace {

bool sameRow(const RegisterFile::SchemaRow &a, const RegisterFile::SchemaRow &b)
{
    return a.type == b.type && a.name == b.name && a.table == b.table && a.sql.has_value() == b.sql.has_value()
           && (!a.sql || normalised(*a.sql) == normalised(*b.sql));
}

} // namespace

const Reference &reference(void (*configure)(sqlite3 *))
{
    // Built once, so the configure of the first call counts and later ones are ignored.
    static const Reference built = build(Schema::objects(), configure);
    return built;
}

Verdict judge(const QList<RegisterFile::SchemaRow> &rows, const Reference &reference)
{
    QList<RegisterFile::SchemaRow> left = rows;
    bool missing = false;
    for (const Reference::Object &object : reference.objects) {
        int found = 0;
        for (const RegisterFile::SchemaRow &own : object.rows) {
            for (qsizetype i = 0; i < left.size(); ++i) {
                if (sameRow(left[i], own)) {
                    // Taken out, so that one row answers for one of ours; a second copy stays in
                    // left and makes the file foreign.
                    left.removeAt(i);
                    ++found;
                    break;
                }
            }
        }
        // Of an object's three rows, three found is whole, none is missing unless optional, and
        // two is foreign.
        if (found == object.rows.size())
            continue;
        // Part of an object is never ours: its rows come and go together.
        if (found > 0)
            return Verdict::Foreign;
        if (!object.optional)
            missing = true;
    }
    if (!left.isEmpty())
        return Verdict::Foreign;
    return missing ? Verdict::Missing : Verdict::Ours;
}

QString normalised(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    // Null outside quotes; inside, the character that ends them, which for [ is ].
    QChar quote;
    bool blank = false;
    for (const QChar c : sql) {
        if (quote.isNull()) {
            if (c.isSpace()) {
                blank = true;
                continue;
            }
            // Held back until more text comes, so blanks at either end vanish: "  a \n b " becomes
            // "a b".
            if (blank && !out.isEmpty())
                out += QLatin1Char(' ');
            blank = false;
            if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
                quote = c;
            else if (c == QLatin1Char('['))
                quote = QLatin1Char(']');
        } else if (c == quote) {
            // A doubled quote inside reads as leaving and entering again: the same text.
            quote = QChar();
        }
        out += c;
    }
    return out;
}

} // namespace OwnSchema
