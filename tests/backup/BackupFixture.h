#pragma once

#include "TestSupport.h"

#include "data/ConnectString.h"
#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <unistd.h>

// What the backup tests share: a register with a few types and records, and looks at files.
namespace BackupFixture {

inline QString connectOf(const TestRegister &reg)
{
    return ConnectString::make(reg.databasePassword());
}

// `types` types with `each` records, written in one transaction.
inline void fill(TestRegister &reg, int types, int each, const QString &prefix = QStringLiteral("N"))
{
    Database db = Database::open(reg.path(), connectOf(reg));
    Transaction transaction(db);
    for (int t = 0; t < types; ++t) {
        const QString type = prefix + QStringLiteral("类型%1").arg(t);
        db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {type}).exec();
        for (int r = 0; r < each; ++r)
            db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"),
                       {prefix + QStringLiteral("-%1-%2").arg(t).arg(r), QStringLiteral("文件.pdf"),
                        QStringLiteral("说明 %1").arg(r), QString(), type})
                .exec();
    }
    transaction.commit();
}

inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray saltOf(const QString &path)
{
    return bytesOf(path).left(16);
}

// The folder's entries, hidden ones too.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// dossiva-db with the test's settings folder; `prepare` runs in the child before it starts.
inline Run tool(const QStringList &arguments, std::function<void()> prepare = {})
{
    QProcess process;
    if (prepare)
        process.setChildProcessModifier(prepare);
    process.start(QStringLiteral(DOSSIVA_DB_TOOL), arguments);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace BackupFixture
