#pragma once

#include "TestSupport.h"

#include "data/ConnectString.h"
#include "data/Database.h"

#include <QProcess>
#include <algorithm>
#include <QString>
#include <QStringList>

// What the load and crash tests ask of a register after its instances are done with it.
namespace LoadSupport {

inline const QString Worker = QStringLiteral(DOSSIVA_LOAD_WORKER);

inline Database openAs(const QString &path, const QString &password)
{
    return Database::open(path, ConnectString::make(password));
}

inline QStringList column(Database &db, const QString &sql, std::initializer_list<QString> values = {})
{
    Statement statement = db.prepare(sql, values);
    QStringList result;
    while (statement.next())
        result << statement.text(0);
    return result;
}

inline int count(Database &db, const QString &sql, std::initializer_list<QString> values = {})
{
    return column(db, sql, values).value(0).toInt();
}

// The engine's own check of every page and index: "ok" when sound. The program runs no
// such statement, so the plain engine does.
inline QString integrity(const QString &path, const QString &password)
{
    return engineColumn(path, password, QStringLiteral("PRAGMA integrity_check")).join(QLatin1Char('\n'));
}

// Records whose type has no row in Catalog.
inline int orphans(Database &db)
{
    return count(db, QStringLiteral(R"(SELECT count(*) FROM "Detail" AS d WHERE NOT EXISTS )"
                                    R"((SELECT 1 FROM "Catalog" AS c WHERE c."Name" = d."Name"))"));
}

// Archive numbers equal to another one in some letter case, compared outside the engine.
inline QStringList caseBlindDuplicates(QStringList numbers)
{
    std::sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList twins;
    for (qsizetype i = 1; i < numbers.size(); ++i)
        if (QString::compare(numbers[i - 1], numbers[i], Qt::CaseInsensitive) == 0)
            twins << numbers[i - 1] + QStringLiteral(" = ") + numbers[i];
    return twins;
}

inline QString describeRun(QProcess &process)
{
    return QStringLiteral("exit %1 (%2): %3")
        .arg(process.exitCode())
        .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crashed"))
        .arg(QString::fromLocal8Bit(process.readAllStandardError()));
}

} // namespace LoadSupport
