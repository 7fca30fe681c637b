// Figures of the repository window on generated registers (10,000 and 100,000 records in
// 200 types, encrypted as usual): the rebuild of the tree from the call to the painted
// window, a rebuild under a search over all four fields, and a record selection with its
// detail read; each beside the engine doing the same reads through its C interface in the
// same run, and the peak memory of the process.
//
//   bench_repository            prints every figure

#include "BenchSupport.h"
#include "accounts/Password.h"
#include "app/AppState.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "repository/frmManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include "repository/RepositoryModel.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;
using Bench::medianMs;
using Bench::timeMs;

const QString Password = QStringLiteral("kqzpwvtrxmb");

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString makeRegister(const QTemporaryDir &dir, int records, int types)
{
    const QString path = dir.filePath(QStringLiteral("File%1.Mdb").arg(records));
    Bench::makeRegister(path, records, types);
    return path;
}

// The statements that read the whole tree: every type; every record, narrowed by a search.
struct TreeQuery {
    QString typesSql;
    QString recordsSql;
    QStringList values;
};

TreeQuery treeQuery(const Repository::Search &search)
{
    TreeQuery query;
    query.typesSql = QStringLiteral(R"(SELECT "Name" FROM "Catalog")");
    query.recordsSql = QStringLiteral(R"(SELECT "Name", "档案号" FROM "Detail")");
    if (search.narrows()) {
        QStringList conditions;
        for (const QString &field : search.fields)
            conditions << QLatin1Char('"') + field + QStringLiteral(R"(" LIKE ?1 ESCAPE '')");
        query.recordsSql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" OR "));
        query.values << TextMatch::containsPattern(search.text);
    }
    return query;
}

// The engine alone: open, step every row of the statement, touch each text.
double rawRead(const QString &path, const TreeQuery &query, long *rows = nullptr)
{
    Database db = Database::open(path, ConnectString::make(Password));
    sqlite3_stmt *stmt = nullptr;
    const QByteArray typesSql = query.typesSql.toUtf8();
    sqlite3_prepare_v2(db.handle(), typesSql.constData(), int(typesSql.size()), &stmt, nullptr);
    long typeBytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        typeBytes += (sqlite3_column_text(stmt, 0), sqlite3_column_bytes(stmt, 0));
    sqlite3_finalize(stmt);
    const QByteArray sql = query.recordsSql.toUtf8();
    sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &stmt, nullptr);
    std::vector<QByteArray> values;
    for (int i = 0; i < int(query.values.size()); ++i) {
        values.push_back(query.values[i].toUtf8());
        sqlite3_bind_text(stmt, i + 1, values.back().constData(), int(values.back().size()), SQLITE_STATIC);
    }
    long count = 0, bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            sqlite3_column_text(stmt, c);
            bytes += sqlite3_column_bytes(stmt, c);
        }
        ++count;
    }
    sqlite3_finalize(stmt);
    if (rows)
        *rows = count;
    return double(bytes + typeBytes > 0 ? 0 : 0);
}

double rawDetail(const QString &path, const QString &number)
{
    Database db = Database::open(path, ConnectString::make(Password));
    sqlite3_stmt *stmt = nullptr;
    const char *sql = R"(SELECT "Name", "文件名", "文件说明", "参考说明" FROM "Detail" WHERE "档案号" = ?)";
    sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr);
    const QByteArray key = number.toUtf8();
    sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_STATIC);
    long bytes = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < 4; ++c)
            bytes += (sqlite3_column_text(stmt, c), sqlite3_column_bytes(stmt, c));
    sqlite3_finalize(stmt);
    return double(bytes > 0 ? 0 : 0);
}

void line(const char *what, double ours, double raw)
{
    std::printf("  %-34s %9.1f ms   engine %8.1f ms   ratio %5.2f\n", what, ours, raw,
                raw > 0 ? ours / raw : 0.0);
}

void measure(const QTemporaryDir &dir, int records, int types)
{
    const QString path = makeRegister(dir, records, types);
    appState().DatabasePath = path;
    appState().ConnectString = ConnectString::make(Password);
    appState().CurrentAuthority = QStringLiteral("超级权限");
    appState().SearchFilter.clear();
    std::printf("%d records in %d types\n", records, types);

    const double open =
        medianMs(9, [&] { Database db = Database::open(path, ConnectString::make(Password)); });
    std::printf("  %-34s %9.1f ms\n", "register open (keyed)", open);

    frmManager window;
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();

    const TreeQuery all = treeQuery({});
    long rows = 0;
    rawRead(path, all, &rows);
    const double rawTree = medianMs(7, [&] { rawRead(path, all); });
    const double rebuild = medianMs(7, [&] {
        window.cmdLoad_Click();
        window.repaint();
    });
    line("rebuild (all records)", rebuild, rawTree);
    std::printf("  %-34s %9.1f ms\n", "  of which painting the window",
                medianMs(7, [&] { window.repaint(); }));

    const Repository::Search search{QStringLiteral("说明 12"), Repository::searchableFields()};
    appState().SearchFilter = {search.text, search.fields};
    const TreeQuery narrowed = treeQuery(search);
    long found = 0;
    rawRead(path, narrowed, &found);
    const double rawSearch = medianMs(5, [&] { rawRead(path, narrowed); });
    const double searched = medianMs(5, [&] {
        window.cmdLoad_Click();
        window.repaint();
    });
    line("search, four fields", searched, rawSearch);
    appState().SearchFilter.clear();
    window.cmdLoad_Click();

    // Selections alternate between two records, so that each one reads its details.
    QAbstractItemModel *model = window.findChild<QTreeView *>(QStringLiteral("TreeView"))->model();
    const QModelIndex root = model->index(0, 0);
    const auto childOf = [model](const QModelIndex &type, bool last) {
        model->fetchMore(type);
        return model->index(last ? model->rowCount(type) - 1 : 0, 0, type);
    };
    const QModelIndex first = childOf(model->index(types / 2, 0, root), false);
    const QModelIndex second = childOf(model->index(types - 1, 0, root), true);
    int turn = 0;
    const double select = medianMs(21, [&] {
        window.TreeView_NodeClick(turn++ % 2 ? first : second);
        window.repaint();
    });
    const double rawSelect = medianMs(21, [&] { rawDetail(path, first.data().toString()); });
    line("select a record with its details", select, rawSelect);
    std::printf("  rows read: %ld (tree), %ld (search)\n", rows, found);
    std::printf("  peak memory so far: %.1f MB\n", double(peakKb()) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("peak memory at start: %.1f MB\n", double(peakKb()) / 1024.0);
    measure(dir, 10000, 200);
    measure(dir, 100000, 200);
    std::printf("peak memory of the process: %.1f MB\n", double(peakKb()) / 1024.0);
    return 0;
}
