// Figures of the foundation: the cost of opening the register (first and later opens, beside
// the engine keyed with the password every time), of one password verification, and of
// starting the program up to the login window (beside a bare Qt program showing one dialog).
//
//   bench_foundation            prints every figure
//   bench_foundation --bare     (internal) a bare Qt program showing one dialog
//   bench_foundation --login    (internal) the program's start-up up to the login window

#include "BenchSupport.h"
#include "accounts/Password.h"
#include "app/AppState.h"
#include "app/Settings.h"
#include "app/Main.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;
using Bench::medianMs;
using Bench::timeMs;

// Shows the window, lets it reach the screen, and ends the process.
int showAndQuit(QApplication &app, QWidget *window)
{
    window->show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

double processMs(const QStringList &arguments, const QProcessEnvironment &environment)
{
    std::vector<double> runs;
    for (int i = 0; i < 11; ++i) {
        QProcess process;
        process.setProcessEnvironment(environment);
        runs.push_back(timeMs([&] {
            process.start(QCoreApplication::applicationFilePath(), arguments);
            process.waitForFinished(30000);
        }));
    }
    return median(runs);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--bare") {
        QApplication app(argc, argv);
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("登录窗口"));
        return showAndQuit(app, &dialog);
    }
    if (mode == "--login") {
        QApplication app(argc, argv);
        StartUp();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString password = QStringLiteral("kqzpwvtrxmb");
    const QString path = dir.filePath(QStringLiteral("File.Mdb"));
    Schema::createRegister(path, password, QStringLiteral("admin"), ScramblePassword(QStringLiteral("secret")));
    const QString connect = ConnectString::make(password);

    const double first = timeMs([&] { Database::open(path, connect); });
    std::vector<double> later, raw;
    for (int i = 0; i < 50; ++i)
        later.push_back(timeMs([&] { Database::open(path, connect); }));
    for (int i = 0; i < 5; ++i) {
        raw.push_back(timeMs([&] {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_key(db, "kqzpwvtrxmb", 11);
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }));
    }

    const QString stored = ScramblePassword(QStringLiteral("secret"));
    std::vector<double> verify;
    for (int i = 0; i < 9; ++i)
        verify.push_back(timeMs([&] { VerifyPassword(QStringLiteral("secret"), stored); }));

    // Start-up: a private settings folder pointing at the register, so nothing warns.
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    Settings::write(QStringLiteral("bench_foundation"), QStringLiteral("Data"), QStringLiteral("Path"), path);
    processMs({QStringLiteral("--login")}, environment); // the first run leaves the page key cached
    const double bare = processMs({QStringLiteral("--bare")}, environment);
    const double login = processMs({QStringLiteral("--login")}, environment);

    std::printf("%-44s %10s %10s %8s\n", "figure", "Dossiva", "reference", "ratio");
    std::printf("%-44s %8.2f ms %8s\n", "first open (derives the key)", first, "");
    std::printf("%-44s %8.2f ms %8.2f ms %7.3fx\n", "later open vs engine keyed by password", median(later),
                median(raw), median(later) / median(raw));
    std::printf("%-44s %8.2f ms\n", "one password verification (Argon2id)", median(verify));
    std::printf("%-44s %8.2f ms %8.2f ms %7.2fx\n", "start-up to login window vs bare dialog", login, bare,
                login / bare);
    return 0;
}
