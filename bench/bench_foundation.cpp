// Figures of the foundation: the cost of opening the register (first and later opens, beside
// the engine keyed with the password every time), of one password verification, and of
// starting the program up to the login window, beside a program linked to Qt alone showing
// one dialog (bare_dialog), plain or with the login window's controls; every program shown
// on the same display (./bench/run.sh runs them under Xvfb).
//
//   bench_foundation            prints every figure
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

// One start of a program, to its end.
double startMs(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    return timeMs([&] {
        process.start(program, arguments);
        process.waitForFinished(30000);
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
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
            sqlite3_exec(db, "PRAGMA cipher_page_size = 4096; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                         nullptr);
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
    const QString self = QCoreApplication::applicationFilePath();
    const QString bareDialog = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_dialog");
    startMs(self, {QStringLiteral("--login")}, environment); // the first run leaves the page key cached
    // Ours and the references take turns.
    std::vector<double> login, bare, bareLogin;
    for (int i = 0; i < 11; ++i) {
        login.push_back(startMs(self, {QStringLiteral("--login")}, environment));
        bare.push_back(startMs(bareDialog, {}, environment));
        bareLogin.push_back(startMs(bareDialog, {QStringLiteral("--login")}, environment));
    }

    std::printf("%-44s %10s %10s %8s\n", "figure", "Dossiva", "reference", "ratio");
    std::printf("%-44s %8.2f ms %8s\n", "first open (derives the key)", first, "");
    std::printf("%-44s %8.2f ms %8.2f ms %7.3fx\n", "later open vs engine keyed by password", median(later),
                median(raw), median(later) / median(raw));
    std::printf("%-44s %8.2f ms\n", "one password verification (Argon2id)", median(verify));
    std::printf("%-44s %8.2f ms %8.2f ms %7.2fx\n", "start-up to login window vs bare dialog", median(login),
                median(bare), median(login) / median(bare));
    std::printf("%-44s %8.2f ms %8.2f ms %7.2fx\n", "start-up vs bare dialog with the login controls",
                median(login), median(bareLogin), median(login) / median(bareLogin));
    std::printf("(platform: %s)\n", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "X display");
    return 0;
}
