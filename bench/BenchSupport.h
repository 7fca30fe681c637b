#pragma once

// What the benchmark programs share: timing, medians, and the generated registers.

#include "accounts/Password.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QElapsedTimer>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace Bench {

inline const QString DatabasePassword = QStringLiteral("kqzpwvtrxmb");

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double timeMs(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

template <typename F> double medianMs(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(timeMs(work));
    return median(times);
}

// A register of `records` records in `types` types, the types interleaved so that the
// records of one type lie spread over the file; one account admin/`login`.
inline void makeRegister(const QString &path, int records, int types, const QString &login = QStringLiteral("secret"))
{
    Schema::createRegister(path, DatabasePassword, QStringLiteral("admin"), ScramblePassword(login));
    Database db = Database::open(path, ConnectString::make(DatabasePassword));
    // The generation's statements are the benchmark's, not the program's: printf and a
    // recursive query, which the program's watch refuses.
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    Transaction transaction(db);
    // Bound values, a statement run again and again: the register refuses functions of
    // its own statements' kind only (no printf).
    const auto typeName = [](int i) { return QStringLiteral("类别%1").arg(i, 3, 10, QLatin1Char('0')); };
    Statement type = db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"));
    for (int i = 0; i < types; ++i) {
        type.bind(1, typeName(i));
        type.exec();
        type.reset();
    }
    Statement record = db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"));
    for (int i = 0; i < records; ++i) {
        record.bindAll({QStringLiteral("AR-%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("文件%1.doc").arg(i),
                        QStringLiteral("档案说明 %1 号").arg(i), QStringLiteral("参考 %1").arg(i), typeName(i % types)});
        record.exec();
        record.reset();
    }
    transaction.commit();
}

} // namespace Bench
