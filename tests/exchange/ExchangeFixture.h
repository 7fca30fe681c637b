#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Independent readers and the shared Access samples, for the exchange tests.
namespace ExchangeFixture {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Debian's Python with its openpyxl, whatever python3 comes first on the PATH.
inline Run python(const QString &script, const QStringList &arguments = {})
{
    return run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

// The read-only Access samples beside the project (../shared/fixtures/access/), as CI has
// them; DOSSIVA_ACCESS_SAMPLES names another folder for a working copy kept elsewhere.
inline QString accessSample(const QString &name)
{
    const QString folder = qEnvironmentVariableIsEmpty("DOSSIVA_ACCESS_SAMPLES")
                               ? QStringLiteral(DOSSIVA_SOURCE_DIR "/../shared/fixtures/access")
                               : qEnvironmentVariable("DOSSIVA_ACCESS_SAMPLES");
    const QString path = QDir(folder).absoluteFilePath(name);
    if (!QFile::exists(path))
        qFatal("the Access samples are missing: %s (they belong at ../shared/fixtures/access/ beside the project)",
               qPrintable(path));
    return path;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ExchangeFixture
