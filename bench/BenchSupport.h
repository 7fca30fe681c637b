#pragma once

// What the benchmark programs share: timing, medians, and the generated registers.

#include "accounts/Password.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QElapsedTimer>
#include <QString>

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
    Transaction transaction(db);
    db.prepare(
          QStringLiteral(
              R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < CAST(? AS INTEGER))
INSERT INTO "Catalog" SELECT printf('类别%03d', i) FROM n)"),
          {QString::number(types)})
        .exec();
    db.prepare(
          QStringLiteral(
              R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < CAST(? AS INTEGER))
INSERT INTO "Detail" SELECT printf('AR-%06d', i), printf('文件%d.doc', i), printf('档案说明 %d 号', i),
  printf('参考 %d', i), printf('类别%03d', i % CAST(? AS INTEGER)) FROM n)"),
          {QString::number(records), QString::number(types)})
        .exec();
    transaction.commit();
}

} // namespace Bench
