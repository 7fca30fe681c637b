// Team mode on a server of this machine (run.sh starts it: DOSSIVA_BENCH_SERVER names its
// folder), reached over loopback as the program reaches localhost: every figure through the
// functions the windows call, beside libpq sending the same statements on one connection.
//
//   bench_server                   the figures
//   bench_server writer MODE N ID  one of the concurrent writers (MODE ours or bare)

#include "BenchSupport.h"

#include "data/Audit.h"
#include "data/ConfigTable.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/ServerAddress.h"
#include "data/ServerConnection.h"
#include "data/ServerSchema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Printed in the heading only. The SQL in makeRegister spells the same sizes as the literals
// 0..99999 and 0..199, so a change here needs the same change there.
constexpr int Records100k = 100000;
constexpr int Types = 200;
// Each mode of the concurrent test starts 10 processes writing 200 records apiece, 2000 in all.
constexpr int Writers = 10;
constexpr int WritesEach = 200;

// Goes into the addresses, while the CREATE DATABASE statement in makeRegister spells the name
// itself; the two must agree.
QString g_database = QStringLiteral("bench");
QString g_folder;
// Set by readServer before any address is built; 0 means that no port was read.
int g_port = 0;

// One text serves both sides: Database::open takes it as the register's path and Bare hands it to
// libpq as a connection URI.
QString serverPath()
{
    return ServerAddress{QStringLiteral("127.0.0.1"), g_port, g_database}.text();
}

QString login()
{
    return ConnectString::make(QStringLiteral("admin"), QStringLiteral("secret"));
}

// Takes the folder from the environment and the port from server.env inside it. False covers an
// unset variable, an unreadable file, and a port line that is absent or not a number.
bool readServer()
{
    g_folder = qEnvironmentVariable("DOSSIVA_BENCH_SERVER");
    QFile file(g_folder + QStringLiteral("/server.env"));
    if (g_folder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // The prefix is 20 characters long, so mid(20) leaves the digits. toInt gives 0 for text that
    // is no number, which the final test refuses; if several lines match, the last one counts.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("DOSSIVA_TEST_PGPORT="))
            g_port = line.mid(20).toInt();
    return g_port > 0;
}

// The host travels as a query item because it is a folder: libpq treats a host that begins with a
// slash as the directory of a Unix socket, and a path does not fit the host part of a URL.
QString adminAddress(const QString &database)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(QStringLiteral("tester"));
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query;
    // Encoding first keeps characters such as & or = in the folder's name from ending the item:
    // /tmp/pg becomes %2Ftmp%2Fpg.
    query.addQueryItem(QStringLiteral("host"), QString::fromLatin1(QUrl::toPercentEncoding(g_folder)));
    query.addQueryItem(QStringLiteral("port"), QString::number(g_port));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

void makeRegister()
{
    // A database has to be created from a connection to another one, hence postgres. template0
    // allows an encoding that differs from the template's. PostgreSQL refuses the statement if
    // bench already exists.
    ServerConnection::connectAddress(adminAddress(QStringLiteral("postgres")))
        ->run(QStringLiteral("CREATE DATABASE bench ENCODING 'UTF8' TEMPLATE template0"));
    auto admin = ServerConnection::connectAddress(adminAddress(g_database));
    ServerSchema::create(*admin, QStringLiteral("admin"), QStringLiteral("secret"));
    // Numbers run from AR-000000 to AR-099999. Records 0 to 499 go to the type 改名甲, which the
    // rename test moves, and the rest are spread by i % 200: record 777 lands in 类别177. The tests
    // below rely on these numbers, on the 500 and on the wording of the descriptions.
    admin->run(QStringLiteral(R"(
INSERT INTO dossiva."Catalog" SELECT pg_catalog.format('类别%s', pg_catalog.lpad(i::text, 3, '0')) FROM generate_series(0, 199) i;
INSERT INTO dossiva."Catalog" VALUES ('改名甲');
INSERT INTO dossiva."Detail"
  SELECT pg_catalog.format('AR-%s', pg_catalog.lpad(i::text, 6, '0')), pg_catalog.format('文件%s.doc', i),
         pg_catalog.format('档案说明 %s 号', i), pg_catalog.format('参考 %s', i),
         CASE WHEN i < 500 THEN '改名甲' ELSE pg_catalog.format('类别%s', pg_catalog.lpad((i % 200)::text, 3, '0')) END
  FROM generate_series(0, 99999) i;)"));
    // PostgreSQL refuses VACUUM inside a transaction block, so it is sent apart from the inserts.
    // It leaves the planner with statistics for the rows just loaded.
    admin->run(QStringLiteral("VACUUM ANALYZE"));
}

// libpq alone: the program's statements as they reach the server (its audit rows and the
// reads they need included), on one kept connection.
class Bare {
public:
    Bare()
    {
        // Must live until PQconnectdbParams returns, since values holds only a pointer into it.
        const QByteArray uri = serverPath().toUtf8();
        // Both arrays run in step and end with a null. The search_path lets the statements name
        // "Detail" or "Audit" without the dossiva schema.
        const char *keywords[] = {"dbname", "user", "password", "options", "gssencmode", nullptr};
        const char *values[] = {uri.constData(), "admin", "secret", "-c search_path=dossiva,pg_catalog", "disable",
                                nullptr};
        // The 1 makes libpq expand dbname as a URI, which supplies host, port and database;
        // without it the whole text would be taken for a database name.
        m_conn = PQconnectdbParams(keywords, values, 1);
        if (PQstatus(m_conn) != CONNECTION_OK)
            std::fprintf(stderr, "bare: %s\n", PQerrorMessage(m_conn));
    }
    ~Bare() { PQfinish(m_conn); }

    // Runs one statement with its values; the number of rows, every value read.
    int run(const QString &sql, const QStringList &params = {})
    {
        // The statements here mark their values with ?, while PostgreSQL numbers its parameters
        // $1, $2 and so on, so the text has to be translated first.
        const QByteArray text = ServerConnection::translate(sql).toUtf8();
        // Owns the bytes that pointers refers to, so it must outlive the PQexecParams call. An
        // empty QString arrives as an empty text and not as SQL NULL, because constData never
        // returns a null pointer.
        std::vector<QByteArray> utf8;
        std::vector<const char *> pointers;
        for (const QString &p : params)
            utf8.push_back(p.toUtf8());
        for (const QByteArray &u : utf8)
            pointers.push_back(u.constData());
        // The null arrays leave the parameter types to the server and send the values as text; the
        // final 0 asks for text results. PQexecParams accepts one command per call, which is why
        // BEGIN and COMMIT are calls of their own in the tests.
        PGresult *result = PQexecParams(m_conn, text.constData(), int(pointers.size()), nullptr, pointers.data(),
                                        nullptr, nullptr, 0);
        const int rows = PQntuples(result);
        qsizetype bytes = 0;
        // Visits each value so that the reference also pays for reading its rows.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < PQnfields(result); ++c)
                bytes += PQgetlength(result, r, c) + (PQgetvalue(result, r, c) != nullptr);
        const ExecStatusType status = PQresultStatus(result);
        // A SELECT that finds nothing still reports PGRES_TUPLES_OK, so only real errors are
        // printed. After an error inside a transaction the server refuses further statements, and
        // the COMMIT then rolls back.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            std::fprintf(stderr, "bare: %s\n", PQresultErrorMessage(result));
        // Comes after the error message is printed, because that text belongs to the result.
        PQclear(result);
        // bytes & 0 is 0 whatever the sum, so the caller gets the plain row count.
        return rows + int(bytes & 0);
    }

    // The audit trail's row that each of the program's writes adds, with the same values.
    void audit(const char *kind, const QString &subject, const QString &before, const QString &after)
    {
        // Callers place this between BEGIN and COMMIT, so the row stands or falls with the write
        // it describes. Operator and computer match the context that open() sets.
        run(QStringLiteral(R"(INSERT INTO "Audit" ("At", "Operator", "Computer", "Kind", "Subject", "Before", "After") VALUES (?, ?, ?, ?, ?, ?, ?))"),
            {QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), QStringLiteral("admin"), Audit::computerName(),
             QLatin1String(kind), subject, before, after});
    }

private:
    // Owned by this object; PQfinish has to release it even when connecting failed.
    PGconn *m_conn = nullptr;
};

// The reference note stays empty because the records written by these tests leave it empty.
QString recordJson(const QString &number, const QString &file, const QString &description, const QString &type)
{
    return Audit::encode({{QStringLiteral("档案号"), number},
                          {QStringLiteral("文件名"), file},
                          {QStringLiteral("文件说明"), description},
                          {QStringLiteral("参考说明"), {}},
                          {QStringLiteral("类型"), type}});
}

// Reads the row about to be changed or deleted, as the trail's "before" needs it. The values go in
// the order type, then number.
const QString FindSql =
    QStringLiteral(R"(SELECT "档案号", "文件名", "文件说明", "参考说明", "Name" FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)");

// Called inside the timed functions, so each figure for ours includes an open and the setting of
// the audit context.
Database open()
{
    Database db = Database::open(serverPath(), login());
    db.setAuditContext({QStringLiteral("admin"), Audit::computerName()});
    return db;
}

// The ratio is ours over the reference, so above 1 means ours is slower: 3.00 / 2.00 ms prints
// 1.50x.
void row(const char *what, double ours, double reference)
{
    std::printf("%-62s %8.2f / %8.2f ms = %.2fx\n", what, ours, reference, ours / reference);
}

// Ours and the reference take turns, each the median of its runs.
void compare(const char *what, int runs, const std::function<void(int)> &ours, const std::function<void(int)> &bare)
{
    std::vector<double> a, b;
    // Alternating spreads any drift of the machine over both sides. Ours comes first in each
    // round, which the rename test depends on. The index i lets both sides touch a fresh record
    // per round.
    for (int i = 0; i < runs; ++i) {
        a.push_back(Bench::timeMs([&] { ours(i); }));
        b.push_back(Bench::timeMs([&] { bare(i); }));
    }
    row(what, Bench::median(a), Bench::median(b));
}

int writer(const QString &mode, int count, int id)
{
    // Connects in both modes, so the start of a writer costs the same extra connection either way.
    Bare bare;
    for (int i = 0; i < count; ++i) {
        // Mode, writer and index together keep the numbers apart, such as Wours-3-17, so no writer
        // meets another's record as a duplicate.
        const QString number = QStringLiteral("W%1-%2-%3").arg(mode).arg(id).arg(i);
        if (mode == QLatin1String("ours")) {
            Database db = open();
            // A number already present skips the insert; that or a failed insert ends the process
            // with 1, which writersPerSecond reports.
            if (Records::numberExists(db, number)
                || Records::insert(db, {number, {}, QStringLiteral("说明"), {}, QStringLiteral("类别001")})
                       != Records::Write::Done)
                return 1;
        } else {
            bare.run(QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)"), {number});
            bare.run(QStringLiteral("BEGIN"));
            bare.run(QStringLiteral(
                         R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"),
                     {number, {}, QStringLiteral("说明"), {}, QStringLiteral("类别001")});
            bare.audit("record.add", QStringLiteral("[类别001] ") + number, {},
                       recordJson(number, {}, QStringLiteral("说明"), QStringLiteral("类别001")));
            bare.run(QStringLiteral("COMMIT"));
        }
    }
    return 0;
}

double writersPerSecond(const QString &mode)
{
    // Started before the processes, so the rate includes their start and their connecting.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < Writers; ++i) {
        // A QProcess can be neither copied nor moved, so the vector holds pointers.
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("writer"), mode, QString::number(WritesEach), QString::number(i)});
    }
    // Waits for the writers in turn, up to five minutes for each; the elapsed time therefore runs
    // to the end of the slowest.
    for (auto &p : processes)
        if (!p->waitForFinished(300000) || p->exitCode() != 0)
            std::fprintf(stderr, "a writer failed: %s\n", p->readAllStandardError().constData());
    // Dividing by 1000.0 keeps fractions of a second: 2000 records in 4000 ms give 500 per second.
    return Writers * WritesEach / (clock.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!readServer()) {
        std::printf("no server (DOSSIVA_BENCH_SERVER): bench/run.sh starts one\n");
        return 0;
    }
    const QStringList args = app.arguments().mid(1);
    // Must stay ahead of makeRegister: a writer works in the register its parent built. It finds
    // the server through the environment it inherits.
    if (args.size() == 4 && args[0] == QLatin1String("writer"))
        return writer(args[1], args[2].toInt(), args[3].toInt());

    // The register has to exist before either side connects to it. The open that follows and the
    // construction of Bare happen outside the timing.
    makeRegister();
    { Database warm = open(); }
    Bare bare;
    std::printf("register of %d records in %d types on a server of this machine, reached over loopback\n",
                Records100k, Types);
    std::printf("ours: the windows' functions, each with its open of the register (the kept connection);\n"
                "reference: libpq sending the same statements on one connection\n\n");

    // The tests form a chain: add creates NA-i and NB-i, modify turns them into MA-i and MB-i,
    // delete removes those. A belongs to ours and B to the reference. Their order and the shared
    // count of 21 runs must be kept, or later steps find no record.
    const auto number = [](const char *prefix, int i) { return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i); };
    compare("add: open, duplicate lookup, insert", 21,
            [&](int i) {
                Database db = open();
                Records::numberExists(db, number("NA", i));
                Records::insert(db, {number("NA", i), QStringLiteral("a.doc"), QStringLiteral("说明"), {}, QStringLiteral("类别001")});
            },
            [&](int i) {
                bare.run(QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)"), {number("NB", i)});
                bare.run(QStringLiteral("BEGIN"));
                bare.run(QStringLiteral(R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"),
                         {number("NB", i), QStringLiteral("a.doc"), QStringLiteral("说明"), {}, QStringLiteral("类别001")});
                bare.audit("record.add", QStringLiteral("[类别001] ") + number("NB", i), {},
                           recordJson(number("NB", i), QStringLiteral("a.doc"), QStringLiteral("说明"), QStringLiteral("类别001")));
                bare.run(QStringLiteral("COMMIT"));
            });
    compare("add refused: open, duplicate found", 21,
            [&](int) {
                Database db = open();
                // The register holds this number as AR-000777, so a match depends on a comparison
                // that ignores case.
                Records::numberExists(db, QStringLiteral("ar-000777"));
            },
            [&](int) { bare.run(QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)"), {QStringLiteral("ar-000777")}); });
    compare("select a record with its details", 21,
            [&](int i) {
                Database db = open();
                // Pads to six digits: i = 5 asks for AR-001005, which makeRegister loaded.
                Repository::readDetails(db, QStringLiteral("AR-%1").arg(1000 + i, 6, 10, QLatin1Char('0')));
            },
            [&](int i) {
                bare.run(QStringLiteral(R"(SELECT "Name", "文件名", "文件说明", "参考说明" FROM "Detail" WHERE "档案号" = ?)"),
                         {QStringLiteral("AR-%1").arg(1000 + i, 6, 10, QLatin1Char('0'))});
            });
    compare("modify: open, lookup, delete and insert", 21,
            [&](int i) {
                Database db = open();
                Records::numberExists(db, number("MA", i));
                Records::replace(db, QStringLiteral("类别001"), number("NA", i),
                                 {number("MA", i), {}, QStringLiteral("改过"), {}, QStringLiteral("类别001")});
            },
            [&](int i) {
                bare.run(QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)"), {number("MB", i)});
                bare.run(QStringLiteral("BEGIN"));
                bare.run(FindSql, {QStringLiteral("类别001"), number("NB", i)});
                bare.run(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"),
                         {QStringLiteral("类别001"), number("NB", i)});
                bare.run(QStringLiteral(R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"),
                         {number("MB", i), {}, QStringLiteral("改过"), {}, QStringLiteral("类别001")});
                // The "before" is spelled out rather than taken from the rows just read, so it
                // must repeat what the add test wrote.
                bare.audit("record.modify", QStringLiteral("[类别001] ") + number("NB", i),
                           recordJson(number("NB", i), QStringLiteral("a.doc"), QStringLiteral("说明"), QStringLiteral("类别001")),
                           recordJson(number("MB", i), {}, QStringLiteral("改过"), QStringLiteral("类别001")));
                bare.run(QStringLiteral("COMMIT"));
            });
    compare("delete: open, delete one record", 21,
            [&](int i) {
                Database db = open();
                Repository::deleteRecord(db, QStringLiteral("类别001"), number("MA", i));
            },
            [&](int i) {
                bare.run(QStringLiteral("BEGIN"));
                bare.run(FindSql, {QStringLiteral("类别001"), number("MB", i)});
                bare.run(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"),
                         {QStringLiteral("类别001"), number("MB", i)});
                bare.audit("record.delete", QStringLiteral("[类别001] ") + number("MB", i),
                           recordJson(number("MB", i), {}, QStringLiteral("改过"), QStringLiteral("类别001")), {});
                bare.run(QStringLiteral("COMMIT"));
            });
    compare("company information save", 11,
            [&](int i) {
                Database db = open();
                ConfigTable::replace(db, {QStringLiteral("公司%1").arg(i), {}, {}, {}, {}, {}});
            },
            [&](int i) {
                bare.run(QStringLiteral("BEGIN"));
                bare.run(QStringLiteral(R"(SELECT * FROM "Config" LIMIT 1)"));
                // Has no WHERE, so the row inserted next is the only one left in the table.
                bare.run(QStringLiteral(R"(DELETE FROM "Config")"));
                bare.run(QStringLiteral(R"(INSERT INTO "Config" ("公司名称", "公司电话", "公司传真", "负责人", "公司地址", "桌面图片路径") VALUES (?, ?, ?, ?, ?, ?))"),
                         {QStringLiteral("公司%1").arg(i), {}, {}, {}, {}, {}});
                const auto company = [](const QString &name) {
                    return Audit::encode({{QStringLiteral("公司名称"), name}, {QStringLiteral("公司地址"), {}},
                                          {QStringLiteral("公司电话"), {}}, {QStringLiteral("公司传真"), {}},
                                          {QStringLiteral("负责人"), {}}, {QStringLiteral("桌面图片路径"), {}}});
                };
                // The earlier name is composed, not read from the SELECT: in round 0 the trail
                // goes from 公司1 to 公司0.
                bare.audit("company", QStringLiteral("公司信息"), company(QStringLiteral("公司%1").arg(i + 1)),
                           company(QStringLiteral("公司%1").arg(i)));
                bare.run(QStringLiteral("COMMIT"));
            });
    compare("type rename carrying 500 records", 9,
            // Ours there, the reference back again.
            [&](int) {
                Database db = open();
                // If this fails, the reference has nothing to rename back, so the failure is
                // reported.
                if (ArchiveTypes::rename(db, QStringLiteral("改名甲"), QStringLiteral("改名乙")) != ArchiveTypes::Write::Done)
                    std::fprintf(stderr, "the rename did not happen\n");
            },
            [&](int) {
                // Undoes the rename made just before, so each round starts with the 500 records
                // under 改名甲 again.
                const QString from = QStringLiteral("改名乙");
                const QString to = QStringLiteral("改名甲");
                bare.run(QStringLiteral("BEGIN"));
                bare.run(QStringLiteral(R"(SELECT 1 FROM "Catalog" WHERE "Name" = ? LIMIT 1)"), {to});
                bare.run(QStringLiteral(R"(SELECT count(*) FROM "Detail" WHERE "Name" = ?)"), {from});
                bare.run(QStringLiteral(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)"), {to, from});
                bare.run(QStringLiteral(R"(UPDATE "Detail" SET "Name" = ? WHERE "Name" = ?)"), {to, from});
                const auto type = [](const QString &name) {
                    // The count is fixed and must equal the number of records that makeRegister
                    // gives to 改名甲.
                    return Audit::encode({{QStringLiteral("类型"), name}, {QStringLiteral("档案数"), QStringLiteral("500")}});
                };
                bare.audit("type.rename", QStringLiteral("[%1] → [%2]").arg(from, to), type(from), type(to));
                bare.run(QStringLiteral("COMMIT"));
            });

    // Built once outside the timing, so the reference sends the program's own SQL without paying
    // for its making.
    const Repository::TreeQuery tree = Repository::treeQuery({});
    compare("repository open at 100,000 records: the tree's rows", 7,
            [&](int) {
                Database db = open();
                Repository::readTree(db);
            },
            [&](int) {
                bare.run(tree.typesSql);
                bare.run(tree.recordsSql);
            });
    // The text occurs in 1111 of the loaded descriptions, those of records 12, 120 to 129, 1200 to
    // 1299 and 12000 to 12999.
    const Repository::TreeQuery search = Repository::treeQuery({QStringLiteral("说明 12"), Repository::searchableFields()});
    compare("search, four fields", 5,
            [&](int) {
                Database db = open();
                Repository::readTree(db, {QStringLiteral("说明 12"), Repository::searchableFields()});
            },
            [&](int) {
                bare.run(search.typesSql);
                // Only the records statement is given the search values.
                bare.run(search.recordsSql, search.values);
            });

    // The modes run one after the other, so they do not compete for the server.
    const double ours = writersPerSecond(QStringLiteral("ours"));
    const double reference = writersPerSecond(QStringLiteral("bare"));
    // These are rates, not times, so the ratio reads the other way from row(): 450 / 500 gives
    // 0.90x, and below 1 means ours is slower.
    std::printf("%d concurrent writers, %d records each (lookup and insert, one transaction each):\n"
                "  %.0f / %.0f records per second = %.2fx\n",
                Writers, WritesEach, ours, reference, ours / reference);
    return 0;
}
