#pragma once

// Another instance writing between the reads of a copy, on either engine (the file's tests
// and the server's share the cases).

#include "data/ConfigTable.h"
#include "data/Database.h"
#include "data/RegisterCopy.h"

#include <QScopeGuard>
#include <QTest>

namespace RegisterCopyCases {

struct Writes {
    int after = 1; // the read of the copy after which another instance writes
    QStringList statements;
};

inline void addRows()
{
    QTest::addColumn<Writes>("writes");
    QTest::newRow("a type and a record of it")
        << Writes{1,
                  {QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('函件'))"),
                   QStringLiteral(R"(INSERT INTO "Detail" VALUES ('B-1', '', '', '', '函件'))")}};
    QTest::newRow("a type renamed with its records")
        << Writes{1,
                  {QStringLiteral(R"(UPDATE "Catalog" SET "Name" = '函件' WHERE "Name" = '公文')"),
                   QStringLiteral(R"(UPDATE "Detail" SET "Name" = '函件' WHERE "Name" = '公文')")}};
    QTest::newRow("a record renumbered and the company renamed")
        << Writes{2,
                  {QStringLiteral(R"(UPDATE "Detail" SET "档案号" = 'A-9' WHERE "档案号" = 'A-1')"),
                   QStringLiteral(R"(UPDATE "Config" SET "公司名称" = '新公司')")}};
}

inline QStringList column(Database &db, const QString &sql)
{
    QStringList values;
    Statement statement = db.prepare(sql);
    while (statement.next())
        values << statement.text(0);
    values.sort();
    return values;
}

// What a copy carries, to hold a copy against the register it came from.
inline QStringList contentsOf(Database &db)
{
    const std::optional<ConfigRow> config = ConfigTable::readFirst(db);
    return {column(db, QStringLiteral(R"(SELECT "Name" FROM "Catalog")")).join(QLatin1Char(',')),
            column(db, QStringLiteral(R"(SELECT "档案号" || '|' || "文件名" || '|' || "Name" FROM "Detail")"))
                .join(QLatin1Char(',')),
            config ? config->companyName : QStringLiteral("(none)")};
}

// The source: one type, two records, a company. Then `from` is copied into the empty `to`
// while `writer` (another connection to the source) writes between its reads: the copy
// holds the source as it stood before that write, whole. A file's writer waits for the
// copy's read and gives up; a server's goes through beside it.
inline void check(Database &from, Database &writer, Database &to, const Writes &writes)
{
    {
        Transaction transaction(from);
        from.exec(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('公文'))"));
        from.exec(QStringLiteral(R"(INSERT INTO "Detail" VALUES ('A-1', '/a/1.bmp', '', '', '公文'), )"
                                 R"(('A-2', '/a/2.bmp', '', '', '公文'))"));
        transaction.commit();
    }
    ConfigTable::replace(from, ConfigRow{QStringLiteral("旧公司"), {}, {}, {}, {}, {}});
    const QStringList before = contentsOf(from);

    int reads = 0;
    RegisterCopy::setBetweenReads([&] {
        if (++reads != writes.after)
            return;
        try {
            Transaction transaction(writer);
            for (const QString &sql : writes.statements)
                writer.exec(sql);
            transaction.commit();
        } catch (const DatabaseError &error) {
            QVERIFY2(!writer.isServer() && error.kind() == DatabaseError::Kind::Busy, qPrintable(error.detail()));
        }
    });
    const auto unhook = qScopeGuard([] { RegisterCopy::setBetweenReads({}); });

    RegisterCopy::Counts counts;
    try {
        counts = RegisterCopy::copy(from, to, QStringLiteral("source"));
    } catch (const DatabaseError &error) {
        QFAIL(qPrintable(QStringLiteral("the copy failed: ") + error.detail()));
    }
    QCOMPARE(reads, 2);
    QCOMPARE(counts.records, 2);
    QCOMPARE(contentsOf(to), before);
}

} // namespace RegisterCopyCases

Q_DECLARE_METATYPE(RegisterCopyCases::Writes)
