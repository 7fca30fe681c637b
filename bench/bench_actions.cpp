// Figures of the everyday actions on generated registers (10,000 and 100,000 records in 200
// types, encrypted as usual), each through the functions the windows call and beside the
// engine's C interface doing the same reads and writes, keyed with the same derived key:
// login (open, list, verify), add with its duplicate lookup, a refused duplicate, modify,
// delete, a type rename carrying 500 records, the company information save; the start-up to
// the login window on the register (the foundation benchmark's --login) beside a bare Qt
// dialog and one with the login window's controls. Beside them the
// sqlcipher tool reading the tree's rows, the repository window building its tree against a
// bare Qt tree fed by the engine (time and peak memory, each in a process of its own), and
// one scan from the SANE test device through the helper against SANE called directly.
//
//   bench_actions                 every figure (each part in a child process)
//   bench_actions --size N        (internal) the figures of one register of N records
//   bench_actions --window FILE   (internal) the repository window's tree of FILE
//   bench_actions --bare FILE     (internal) a bare Qt tree of FILE's rows
//   bench_actions --bare-login    (internal) a bare dialog with the login window's controls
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
#include "data/KeyCache.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "data/UserTable.h"
#include "repository/frmManager.h"
#include "scan/Scanner.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sane/sane.h>
#include <sane/saneopts.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using Bench::median;
using Bench::medianMs;
using Bench::timeMs;

const QString Password = QStringLiteral("kqzpwvtrxmb");
const QString Login = QStringLiteral("secret");
constexpr int Types = 200;

struct Pair {
    double ours, reference;
};

// Ours and the reference take turns, so that both meet the same load on the disk.
template <typename A, typename B> Pair paired(int runs, A &&ours, B &&reference)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(timeMs(ours));
        b.push_back(timeMs(reference));
    }
    return {median(a), median(b)};
}

// The peak resident size of this process. Not getrusage's ru_maxrss: a child started by
// fork and exec inherits its parent's figure there, VmHWM starts afresh with the exec.
double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void row(const char *figure, double ours, double reference, const char *unit = "ms")
{
    std::printf("row\t%s\t%.3f\t%.3f\t%s\n", figure, ours, reference, unit);
    std::fflush(stdout);
}

QString connect()
{
    return ConnectString::make(Password);
}

// The same register shape as the repository benchmark.
void makeRegister(const QString &path, int records)
{
    Bench::makeRegister(path, records, Types, Login);
}

// The key as the program hands it to the engine: derived from the password and the file's
// salt, given raw.
QByteArray rawKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the register");
    const QByteArray key = KeyCache::key(Password.toUtf8(), file.read(16));
    return "x'" + key.toHex() + "'";
}

int noCase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    return TextMatch::compare(QString::fromUtf8(static_cast<const char *>(a), lengthA),
                              QString::fromUtf8(static_cast<const char *>(b), lengthB));
}

// The engine alone, set up as the program sets up its connections.
class Raw {
public:
    Raw(const QByteArray &path, const QByteArray &key)
    {
        sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_key(m_db, key.constData(), int(key.size()));
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
        sqlite3_create_collation_v2(m_db, "UNOCASE", SQLITE_UTF8, nullptr, noCase, nullptr);
        exec("SELECT count(*) FROM sqlite_master");
    }
    ~Raw() { sqlite3_close_v2(m_db); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

    // Steps the statement to its end with the values bound; gives the rows.
    int run(const char *sql, std::initializer_list<QByteArray> values)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        int index = 1;
        for (const QByteArray &value : values)
            sqlite3_bind_text(stmt, index++, value.constData(), int(value.size()), SQLITE_STATIC);
        int rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                sqlite3_column_text(stmt, c);
            ++rows;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return rows;
    }

    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

const char *InsertSql =
    R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))";

// ---- one register ----

void measureRegister(int records)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("File.Mdb"));
    makeRegister(path, records);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = rawKey(path);
    appState().DatabasePath = path;
    appState().ConnectString = connect();
    Database::open(path, connect()); // the key derived once, as after the first open of a run

    // Start-up to the login window on this register, by the foundation benchmark's own modes,
    // beside its bare Qt program showing one dialog.
    const QString foundation = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_foundation");
    if (QFile::exists(foundation)) {
        QTemporaryDir config;
        const QByteArray settings = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        Settings::write(QStringLiteral("bench_foundation"), QStringLiteral("Data"), QStringLiteral("Path"),
                        path);
        qputenv("XDG_CONFIG_HOME", settings);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        auto start = [&](const QString &program, const QString &mode) {
            return [&environment, program, mode] {
                QProcess process;
                process.setProcessEnvironment(environment);
                process.start(program, {mode});
                if (!process.waitForFinished(30000)) {
                    process.kill();
                    process.waitForFinished();
                }
            };
        };
        const auto login = start(foundation, QStringLiteral("--login"));
        login(); // the first start keeps the derived key for the later ones
        if (!QFile::exists(config.filePath(QStringLiteral("Dossiva/keys"))))
            std::printf("note\tthe start-up kept no key: it may not have opened the register\n");
        const Pair bare = paired(11, login, start(foundation, QStringLiteral("--bare")));
        row("start-up to the login window vs bare Qt dialog", bare.ours, bare.reference);
        const Pair alike =
            paired(11, login, start(QCoreApplication::applicationFilePath(), QStringLiteral("--bare-login")));
        row("start-up vs bare Qt dialog with the login controls", alike.ours, alike.reference);
    }

    // The tree's rows read by the sqlcipher tool, keyed with the password (it derives the key)
    // and with the derived key, timed as processes. The tool lacks the register's collation,
    // so its join compares the names as they are (the generated names differ in no letter).
    const QString treeSql =
        QStringLiteral(R"(SELECT c."Name", d."档案号" FROM "Catalog" AS c )"
                       R"(LEFT JOIN "Detail" AS d ON d."Name" = c."Name" COLLATE BINARY;)");
    auto tool = [&](const QString &keyText) {
        return medianMs(7, [&] {
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            process.start(QStringLiteral("sqlcipher"), {path});
            process.write(QStringLiteral("PRAGMA key = %1;\n%2\n").arg(keyText, treeSql).toUtf8());
            process.closeWriteChannel();
            process.waitForFinished(60000);
        });
    };
    const double toolPassword = tool(QLatin1Char('\'') + Password + QLatin1Char('\''));
    const double toolKey = tool(QLatin1Char('"') + QString::fromLatin1(key) + QLatin1Char('"'));
    {
        QTemporaryDir scratch;
        const QString out = scratch.filePath(QStringLiteral("rows"));
        QProcess process;
        process.setStandardOutputFile(out);
        process.start(QStringLiteral("sqlcipher"), {path});
        process.write(QStringLiteral("PRAGMA key = '%1';\n%2\n").arg(Password, treeSql).toUtf8());
        process.closeWriteChannel();
        process.waitForFinished(60000);
        QFile rows(out);
        rows.open(QIODevice::ReadOnly);
        std::printf("note\tthe sqlcipher tool printed %lld lines for the tree\n", rows.readAll().count('\n'));
    }
    row("tree rows, sqlcipher tool: password vs derived key", toolPassword, toolKey);

    // Login: the login window's list of accounts, then the password check.
    const QString stored = ScramblePassword(Login);
    auto loginWork = [&] {
        Database db = Database::open(path, connect());
        const QList<UserRow> users = UserTable::readAll(db);
        if (users.isEmpty() || !VerifyPassword(Login, users.first().storedPassword))
            throw std::runtime_error("login failed");
    };
    auto rawLoginWork = [&] {
        Raw db(file, key);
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
    const QString type = QStringLiteral("类别007");
    const Records::Record model{
        {}, QStringLiteral("新文件.doc"), QStringLiteral("新增的档案"), QStringLiteral("参考"), type};

    // Add: the save of the add window (open, look the number up, insert).
    int next = 0;
    auto addWork = [&] {
        Records::Record record = model;
        record.number = QStringLiteral("NW-%1").arg(next++, 6, 10, QLatin1Char('0'));
        Database db = Database::open(path, connect());
        if (Records::numberExists(db, record.number) || Records::insert(db, record) != Records::Write::Done)
            throw std::runtime_error("add refused");
    };
    int rawNext = 0;
    auto rawAddWork = [&] {
        const QByteArray number = utf8(QStringLiteral("RW-%1").arg(rawNext++, 6, 10, QLatin1Char('0')));
        Raw db(file, key);
        if (db.run(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)", {number}) != 0)
            throw std::runtime_error("add refused");
        db.exec("BEGIN IMMEDIATE");
        db.run(InsertSql,
               {number, utf8(model.fileName), utf8(model.description), utf8(model.notes), utf8(type)});
        db.exec("COMMIT");
    };
    const Pair addTimes = paired(Runs, addWork, rawAddWork);
    row("add: open, duplicate lookup, insert", addTimes.ours, addTimes.reference);

    // A duplicate in another letter case, refused by the lookup.
    auto duplicateWork = [&] {
        Database db = Database::open(path, connect());
        if (!Records::numberExists(db, QStringLiteral("ar-000123")))
            throw std::runtime_error("duplicate missed");
    };
    auto rawDuplicateWork = [&] {
        Raw db(file, key);
        if (db.run(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)",
                   {QByteArrayLiteral("ar-000123")}) != 1)
            throw std::runtime_error("duplicate missed");
    };
    const Pair duplicateTimes = paired(Runs, duplicateWork, rawDuplicateWork);
    row("add refused: open, duplicate found", duplicateTimes.ours, duplicateTimes.reference);

    // Modify: the record gets a new number (so the lookup runs), deleted and inserted anew.
    int modified = 0;
    QString current = QStringLiteral("NW-000000");
    auto modifyWork = [&] {
        Records::Record record = model;
        record.number = QStringLiteral("MD-%1").arg(modified++, 6, 10, QLatin1Char('0'));
        Database db = Database::open(path, connect());
        if (Records::numberExists(db, record.number) ||
            Records::replace(db, type, current, record) != Records::Write::Done)
            throw std::runtime_error("modify refused");
        current = record.number;
    };
    int rawModified = 0;
    QByteArray rawCurrent = "RW-000000";
    auto rawModifyWork = [&] {
        const QByteArray number = utf8(QStringLiteral("RM-%1").arg(rawModified++, 6, 10, QLatin1Char('0')));
        Raw db(file, key);
        if (db.run(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)", {number}) != 0)
            throw std::runtime_error("modify refused");
        db.exec("BEGIN IMMEDIATE");
        db.run(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)", {utf8(type), rawCurrent});
        db.run(InsertSql,
               {number, utf8(model.fileName), utf8(model.description), utf8(model.notes), utf8(type)});
        db.exec("COMMIT");
        rawCurrent = number;
    };
    const Pair modifyTimes = paired(Runs, modifyWork, rawModifyWork);
    row("modify: open, lookup, delete and insert", modifyTimes.ours, modifyTimes.reference);

    // Delete: the repository window's deletion of one record (the ones added above).
    int deleted = 1;
    auto removeWork = [&] {
        Database db = Database::open(path, connect());
        if (Repository::deleteRecord(db, type,
                                     QStringLiteral("NW-%1").arg(deleted++, 6, 10, QLatin1Char('0'))) != 1)
            throw std::runtime_error("nothing deleted");
    };
    int rawDeleted = 1;
    auto rawRemoveWork = [&] {
        const QByteArray number = utf8(QStringLiteral("RW-%1").arg(rawDeleted++, 6, 10, QLatin1Char('0')));
        Raw db(file, key);
        db.exec("BEGIN IMMEDIATE");
        db.run(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)", {utf8(type), number});
        if (sqlite3_changes(db.handle()) != 1)
            throw std::runtime_error("nothing deleted");
        db.exec("COMMIT");
    };
    const Pair removeTimes = paired(Runs - 1, removeWork, rawRemoveWork);
    row("delete: open, delete one record", removeTimes.ours, removeTimes.reference);

    // Type rename: two types of 500 records each (taken from the generated ones), renamed to
    // and fro.
    {
        Database db = Database::open(path, connect());
        Transaction transaction(db);
        db.exec(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('改名甲'), ('改名乙'))"));
        db.exec(QStringLiteral(R"(UPDATE "Detail" SET "Name" = '改名甲' WHERE rowid BETWEEN 1 AND 500)"));
        db.exec(QStringLiteral(R"(UPDATE "Detail" SET "Name" = '改名乙' WHERE rowid BETWEEN 501 AND 1000)"));
        transaction.commit();
    }
    const QStringList names{QStringLiteral("改名甲"), QStringLiteral("改名甲二")};
    int renames = 0;
    auto renameWork = [&] {
        const QString from = names[renames % 2], to = names[(renames + 1) % 2];
        ++renames;
        Database db = Database::open(path, connect());
        if (ArchiveTypes::rename(db, from, to) != ArchiveTypes::Write::Done)
            throw std::runtime_error("rename refused");
    };
    const QList<QByteArray> rawNames{utf8(QStringLiteral("改名乙")), utf8(QStringLiteral("改名乙二"))};
    int rawRenames = 0;
    auto rawRenameWork = [&] {
        const QByteArray from = rawNames[rawRenames % 2], to = rawNames[(rawRenames + 1) % 2];
        ++rawRenames;
        Raw db(file, key);
        db.exec("BEGIN IMMEDIATE");
        if (db.run(R"(SELECT 1 FROM "Catalog" WHERE "Name" = ? LIMIT 1)", {to}) != 0)
            throw std::runtime_error("rename refused");
        db.run(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)", {to, from});
        db.run(R"(UPDATE "Detail" SET "Name" = ? WHERE "Name" = ?)", {to, from});
        if (sqlite3_changes(db.handle()) != 500)
            throw std::runtime_error("rename carried the wrong records");
        db.exec("COMMIT");
    };
    const Pair renameTimes = paired(9, renameWork, rawRenameWork);
    row("type rename carrying 500 records", renameTimes.ours, renameTimes.reference);

    // Company information: the one Config row replaced.
    const ConfigRow company{QStringLiteral("某某档案馆"),   QStringLiteral("北京市海淀区某路1号"),
                            QStringLiteral("010-12345678"), QStringLiteral("010-87654321"),
                            QStringLiteral("张三"),         QString()};
    auto saveWork = [&] {
        Database db = Database::open(path, connect());
        ConfigTable::replace(db, company);
    };
    auto rawSaveWork = [&] {
        Raw db(file, key);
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

    // The tree of this register (now with its renamed types) in processes of their own.
    auto child = [&](const char *mode) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), path});
        process.waitForFinished(120000);
        return process.readAllStandardOutput();
    };
    const QList<QByteArray> window = child("--window").trimmed().split('\t');
    const QList<QByteArray> bare = child("--bare").trimmed().split('\t');
    if (window.size() == 3 && bare.size() == 3) {
        row("rebuild: repository window vs bare Qt tree", window[1].toDouble(), bare[1].toDouble());
        row("rebuild: repository window vs sqlcipher tool", window[1].toDouble(), toolPassword);
        row("peak memory: repository window vs bare Qt tree", window[2].toDouble(), bare[2].toDouble(), "MB");
    }
    row("peak memory of this process (Argon2id takes 64 MB)", peakMb(), 0, "MB");
}

// ---- the tree, in a process of its own ----

int windowTree(const QString &path)
{
    appState().DatabasePath = path;
    appState().ConnectString = connect();
    appState().CurrentAuthority = QStringLiteral("超级权限");
    Database::open(path, connect());
    frmManager window;
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();
    const double rebuild = medianMs(5, [&] {
        window.cmdLoad_Click();
        window.repaint();
    });
    std::printf("tree\t%.3f\t%.3f\n", rebuild, peakMb());
    return 0;
}

// The engine's rows straight into a plain tree widget: a root, the types, their records.
int bareTree(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = rawKey(path);
    QTreeWidget tree;
    tree.resize(300, 700);
    tree.show();
    QCoreApplication::processEvents();
    const double rebuild = medianMs(5, [&] {
        Raw db(file, key);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(
            db.handle(),
            R"(SELECT c."Name", d."档案号" FROM "Catalog" AS c LEFT JOIN "Detail" AS d ON d."Name" = c."Name")",
            -1, &stmt, nullptr);
        auto *root = new QTreeWidgetItem(QStringList{QStringLiteral("档案")});
        QTreeWidgetItem *type = nullptr;
        QString typeName;
        QList<QTreeWidgetItem *> types, records;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            if (!type || typeName != name) {
                typeName = name;
                if (type)
                    type->addChildren(records);
                records.clear();
                type = new QTreeWidgetItem(QStringList{name});
                types.append(type);
            }
            if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
                records.append(new QTreeWidgetItem(QStringList{
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)))}));
        }
        if (type)
            type->addChildren(records);
        sqlite3_finalize(stmt);
        root->addChildren(types);
        tree.setUpdatesEnabled(false);
        tree.clear();
        tree.addTopLevelItem(root);
        root->setExpanded(true);
        tree.setUpdatesEnabled(true);
        tree.repaint();
    });
    std::printf("tree\t%.3f\t%.3f\n", rebuild, peakMb());
    return 0;
}

// A bare Qt program showing a dialog like the login window: the same controls and texts in
// the same CJK face, without the program around it.
int bareLoginDialog(QApplication &app)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    QApplication::setFont(font);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("登录"));
    auto *layout = new QGridLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("用户名(&U):")), 0, 0);
    auto *users = new QComboBox;
    users->addItem(QStringLiteral("admin"));
    layout->addWidget(users, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("密码(&P):")), 1, 0);
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password, 1, 1);
    layout->addWidget(new QPushButton(QStringLiteral("确定(O)")), 2, 0);
    layout->addWidget(new QPushButton(QStringLiteral("取消(&C)")), 2, 1);
    dialog.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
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

struct Line {
    QByteArray figure;
    double ours, reference;
    QByteArray unit;
};

void runChild(const QStringList &arguments, const char *title)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    process.waitForFinished(600000);
    std::printf("\n%s\n", title);
    std::printf("  %-52s %12s %12s %8s\n", "figure", "Dossiva", "reference", "ratio");
    for (const QByteArray &text : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = text.split('\t');
        if (fields.value(0) == "row" && fields.size() == 5) {
            const double ours = fields[2].toDouble(), reference = fields[3].toDouble();
            const QByteArray unit = fields[4];
            if (reference > 0)
                std::printf("  %-52s %9.2f %-2s %9.2f %-2s %7.2fx\n", fields[1].constData(), ours,
                            unit.constData(), reference, unit.constData(), ours / reference);
            else
                std::printf("  %-52s %9.2f %-2s\n", fields[1].constData(), ours, unit.constData());
        } else if (fields.value(0) == "note" && fields.size() == 2) {
            std::printf("  (%s)\n", fields[1].constData());
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::printf("  (ended early: exit code %d)\n", process.exitCode());
    std::fflush(stdout);
}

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
        if (mode == QLatin1String("--window"))
            return windowTree(arguments.value(2));
        if (mode == QLatin1String("--bare"))
            return bareTree(arguments.value(2));
        if (mode == QLatin1String("--bare-login"))
            return bareLoginDialog(app);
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
    for (int records : {10000, 100000})
        runChild({QStringLiteral("--size"), QString::number(records)},
                 QStringLiteral("%1 records in %2 types").arg(records).arg(Types).toUtf8().constData());
    runChild({QStringLiteral("--scan")}, "scanning (SANE test device)");
    return 0;
}
