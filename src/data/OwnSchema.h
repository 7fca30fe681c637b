#pragma once

#include "data/RegisterFile.h"
#include "data/Schema.h"

#include <QList>
#include <QSet>
#include <QString>

struct sqlite3;

// What a register file may list: the rows that creating Schema::objects() makes, found by
// creating them once in a scratch database in memory.
namespace OwnSchema {

struct Reference {
    struct Object {
        QList<RegisterFile::SchemaRow> rows; // the object's own row, its indexes, its tables
        bool optional = false;
    };
    QList<Object> objects;
    QSet<QString> tables; // every table the rows name, for what statements may touch
};

// The rows creating `objects` makes in a scratch database, readied by `configure` as every
// connection is.
Reference build(const QList<Schema::Object> &objects, void (*configure)(sqlite3 *));

// The register's own, Schema::objects(), built at the first call.
const Reference &reference(void (*configure)(sqlite3 *));

enum class Verdict {
    Ours,    // exactly our objects
    Missing, // only our objects, but not all of them
    Foreign, // something that is not ours: another object, or one of ours changed
};

Verdict judge(const QList<RegisterFile::SchemaRow> &rows, const Reference &reference);

// A statement's text with every run of blanks outside quotes made one space.
QString normalised(const QString &sql);

} // namespace OwnSchema
