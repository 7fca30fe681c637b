// Figures of the everyday actions that do not change the tree, on generated registers
// (10,000, 100,000 and 1,000,000 records in 200 types, encrypted as usual), each through the
// functions the windows call and beside the engine's C interface doing the same reads and
// writes, keyed with the same derived key: login (open, list, verify), a refused duplicate,
// the company information save; and one scan from the SANE test device through the helper
// against SANE called directly. The repository window and the writes that change its tree
// are bench_repository's, the start-up bench_foundation's.
//
//   bench_actions                 every figure (each part in a child process)
//   bench_actions --size N        (internal) the figures of one register of N records
//   bench_actions --scan          (internal) the scans
//
// Child processes print "row<TAB>figure<TAB>ours<TAB>reference<TAB>unit"; the parent lays
// them out with the ratio.

#include "BenchSupport.h"
#include "accounts/Password.h"
#include "app/AppState.h"
#include "app/Settings.h"
#include "data/ConfigTable.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Schema.h"
#include "data/UserTable.h"
#include "scan/Scanner.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sane/sane.h>
#include <sane/saneopts.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace Bench;

const QString Password = QStringLiteral("kqzpwvtrxmb");
const QString Login = QStringLiteral("secret");
constexpr int Types = 200;

QString connect()
{
    return ConnectString::make(Password);
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// ---- one register ----

void measureRegister(int records)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("File.Mdb"));
    makeRegister(path, records, Types, Login);
    const QByteArray key = rawKey(path);
    appState().DatabasePath = path;
    appState().ConnectString = connect();
    Database::open(path, connect()); // the key derived once, as after the first open of a run

    // Login: the login window's list of accounts, then the password check.
    const QString stored = ScramblePassword(Login);
    auto loginWork = [&] {
        Database db = Database::open(path, connect());
        const QList<UserRow> users = UserTable::readAll(db);
        if (users.isEmpty() || !VerifyPassword(Login, users.first().storedPassword))
            throw std::runtime_error("login failed");
    };
    auto rawLoginWork = [&] {
        Raw db(path, key);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.handle(), R"(SELECT "UID", "PWD", "权限" FROM "User")", -1, &stmt, nullptr);
        QByteArray hash;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            if (hash.isEmpty())
                hash = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        sqlite3_finalize(stmt);
        const QByteArray typed = Login.toUtf8();
        if (crypto_pwhash_str_verify(hash.constData(), typed.constData(), quint64(typed.size())) != 0)
            throw std::runtime_error("login failed");
    };
    const Pair loginTimes = paired(5, loginWork, rawLoginWork);
    row("login: open, list accounts, verify", loginTimes.ours, loginTimes.reference);

    constexpr int Runs = 21;

    // A duplicate in another letter case, refused by the lookup.
    auto duplicateWork = [&] {
        Database db = Database::open(path, connect());
        if (!Records::numberExists(db, QStringLiteral("ar-0000123")))
            throw std::runtime_error("duplicate missed");
    };
    auto rawDuplicateWork = [&] {
        Raw db(path, key);
        if (db.run(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)",
                   {QByteArrayLiteral("ar-0000123")}) != 1)
            throw std::runtime_error("duplicate missed");
    };
    const Pair duplicateTimes = paired(Runs, duplicateWork, rawDuplicateWork);
    row("add refused: open, duplicate found", duplicateTimes.ours, duplicateTimes.reference);

    // Company information: the one Config row replaced.
    const ConfigRow company{QStringLiteral("某某档案馆"),   QStringLiteral("北京市海淀区某路1号"),
                            QStringLiteral("010-12345678"), QStringLiteral("010-87654321"),
                            QStringLiteral("张三"),         QString()};
    auto saveWork = [&] {
        Database db = Database::open(path, connect());
        ConfigTable::replace(db, company);
    };
    auto rawSaveWork = [&] {
        Raw db(path, key);
        db.exec("BEGIN IMMEDIATE");
        db.exec(R"(DELETE FROM "Config")");
        db.run(
            R"(INSERT INTO "Config" ("公司名称", "公司电话", "公司传真", "负责人", "公司地址", "桌面图片路径") VALUES (?, ?, ?, ?, ?, ?))",
            {utf8(company.companyName), utf8(company.phone), utf8(company.fax), utf8(company.personInCharge),
             utf8(company.address), utf8(company.desktopPicture)});
        db.exec("COMMIT");
    };
    const Pair saveTimes = paired(Runs, saveWork, rawSaveWork);
    row("company information save", saveTimes.ours, saveTimes.reference);

    row("peak memory of this process (Argon2id takes 64 MB)", peakMb(), 0, "MB");
}

// ---- scanning ----

// One colour page at 150 dpi from SANE itself, as the program asks for it.
bool saneScan(const char *device)
{
    if (sane_init(nullptr, nullptr) != SANE_STATUS_GOOD)
        return false;
    SANE_Handle handle = nullptr;
    bool scanned = false;
    if (sane_open(device, &handle) == SANE_STATUS_GOOD) {
        SANE_Int count = 0;
        sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle, i);
            if (!option || !option->name)
                continue;
            if (std::strcmp(option->name, SANE_NAME_SCAN_MODE) == 0) {
                std::vector<char> value(size_t(std::max<int>(option->size, 16)), '\0');
                std::strcpy(value.data(), SANE_VALUE_SCAN_MODE_COLOR);
                sane_control_option(handle, i, SANE_ACTION_SET_VALUE, value.data(), nullptr);
            } else if (std::strcmp(option->name, SANE_NAME_SCAN_RESOLUTION) == 0) {
                SANE_Word dpi = option->type == SANE_TYPE_FIXED ? SANE_FIX(150) : 150;
                sane_control_option(handle, i, SANE_ACTION_SET_VALUE, &dpi, nullptr);
            }
        }
        if (sane_start(handle) == SANE_STATUS_GOOD) {
            std::vector<SANE_Byte> page, buffer(65536);
            SANE_Int length = 0;
            SANE_Status status;
            while ((status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length)) ==
                   SANE_STATUS_GOOD)
                page.insert(page.end(), buffer.begin(), buffer.begin() + length);
            scanned = status == SANE_STATUS_EOF && !page.empty();
        }
        sane_cancel(handle);
        sane_close(handle);
    }
    sane_exit();
    return scanned;
}

int measureScan()
{
    const QString helper =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../program/dossiva-scan");
    const std::atomic<bool> stop{false};
    const auto scanner = makeHelperScanner(helper);
    const std::vector<Scanner::Device> devices = scanner->devices(stop);
    if (devices.empty()) {
        std::printf("note\tno SANE test device (SANE_CONFIG_DIR=%s): no scan figures\n",
                    qgetenv("SANE_CONFIG_DIR").constData());
        return 0;
    }
    const QString device = devices.front().name;
    QSize size;
    auto once = [&](Scanner &which) {
        const Scanner::Result result = which.scan(
            device, [](int) {}, stop);
        if (result.outcome != Scanner::Outcome::Scanned)
            throw std::runtime_error("scan failed: " + result.detail.toStdString());
        size = result.image.size();
    };
    const auto inProcess = makeSaneScanner();
    const QByteArray name = device.toUtf8();
    auto sane = [&] {
        if (!saneScan(name.constData()))
            throw std::runtime_error("SANE scan failed");
    };
    const Pair helped = paired(
        7, [&] { once(*scanner); }, sane);
    const Pair direct = paired(
        7, [&] { once(*inProcess); }, sane);
    std::printf("note\tone %dx%d page from %s\n", size.width(), size.height(), name.constData());
    row("one scan: helper process vs SANE called directly", helped.ours, helped.reference);
    row("one scan: in this process vs SANE called directly", direct.ours, direct.reference);
    return 0;
}

// ---- the parent: children and the table ----


} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    try {
        if (mode == QLatin1String("--size")) {
            measureRegister(arguments.value(2).toInt());
            return 0;
        }
        if (mode == QLatin1String("--scan"))
            return measureScan();
    } catch (const DatabaseError &error) {
        std::fprintf(stderr, "bench_actions %s: %s\n", qPrintable(mode), qPrintable(error.detail()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_actions %s: %s\n", qPrintable(mode), error.what());
        return 1;
    }

    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    for (int records : {10000, 100000, 1000000})
        runChild({QStringLiteral("--size"), QString::number(records)},
                 QStringLiteral("%1 records in %2 types").arg(records).arg(Types), 52);
    runChild({QStringLiteral("--scan")}, QStringLiteral("scanning (SANE test device)"), 52);
    return 0;
}
