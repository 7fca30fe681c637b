// Figures of the repository window on generated registers (10,000, 100,000 and 1,000,000
// records in 200 types, 1,000,000 in 2,000 types; encrypted as usual, 4 KB pages, the text
// index), each from the call to the painted window and beside the engine doing the same
// reads or writes through its C interface with the same derived key, in the same run:
// opening the window, the refresh, searches over the four fields (beside the engine's
// built-in Like), selecting a record, opening a type, every write that changes the tree
// with the tree painted after it, and the peak memory of a process with the window open.
//
//   bench_repository                    every figure (each register in a child process)
//   bench_repository --size N T         (internal) the figures of one register
//   bench_repository --memory FILE      (internal) the window on FILE: open, refresh, search,
//                                        a type opened; peak memory
//   bench_repository --bare-memory FILE (internal) the same reads into a plain Qt tree

#include "BenchSupport.h"
#include "app/AppState.h"
#include "app/Register.h"
#include "data/PairIndex.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "records/RepositoryRebuild.h"
#include "repository/RepositoryModel.h"
#include "repository/frmManager.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

// Each type with a 1 or 0 telling whether it has records; EXISTS stops at the first one found, so
// the records are not counted. bareMemory reads the name as column 1 and the flag as column 2.
const char *TypesSql = R"(SELECT c.rowid, c."Name", EXISTS (SELECT 1 FROM "Detail" AS d WHERE d."Name" = c."Name") FROM "Catalog" AS c)";
// The one pattern is bound as ?1 and used for four fields; joined by OR, a record is returned once
// even if several of them match. The pattern must mark its own wildcards with a backslash, as
// ESCAPE says.
const char *LikeSql = R"(SELECT "Name", "档案号" FROM "Detail" WHERE "档案号" LIKE ?1 ESCAPE '\' OR "文件名" LIKE ?1 ESCAPE '\' OR "文件说明" LIKE ?1 ESCAPE '\' OR "参考说明" LIKE ?1 ESCAPE '\')";

QString connect()
{
    return ConnectString::make(DatabasePassword);
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// repaint() paints before it returns, whereas update() would only queue it; so a timed call
// includes the painting.
void paint(QWidget &window)
{
    window.repaint();
}

QTreeView *treeOf(frmManager &window)
{
    return window.findChild<QTreeView *>(QStringLiteral("TreeView"));
}

// Asks the current model for the type's place. An index is good only until the model is rebuilt,
// so callers fetch a new one after a reload.
QModelIndex typeIndex(frmManager &window, const QString &type)
{
    return qobject_cast<RepositoryModel *>(treeOf(window)->model())->typeIndex(type);
}

// The name of generated type i, padded to four digits: 7 gives 类别0007. It has to agree with the
// names makeRegister gives, or lookups by it find nothing.
QString generated(int i)
{
    return QStringLiteral("类别%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The whole tree read by the sqlcipher tool as a process: the two statements of a full
// read, keyed with the same derived key.
double toolReadsTheTree(const QString &path, const QByteArray &key)
{
    return medianMs(5, [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("sqlcipher"), {path});
        // The key comes first and the page size before the first read, the order SQLCipher needs
        // to open the file.
        process.write("PRAGMA key = \"" + key + "\";\nPRAGMA cipher_page_size = 4096;\n"
                      "SELECT \"Name\" FROM \"Catalog\";\nSELECT \"Name\", \"档案号\" FROM \"Detail\";\n");
        // The end of input makes the tool quit; without it the wait below would run to its two
        // minutes.
        process.closeWriteChannel();
        process.waitForFinished(120000);
    });
}

// Takes all the figures of one register in a fixed order, on one file and, after the opening
// figure, one window. The writes build on each other: modify and delete take up records that add
// left behind. The emptying of the index comes last, because the figures before it need the index
// in place.
void measure(int records, int types)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("File.Mdb"));
    const double made = timeMs([&] { makeRegister(path, records, types); });
    note(QStringLiteral("register generated in %1 s (%2 MB)")
             .arg(made / 1000.0, 0, 'f', 1)
             .arg(double(QFile(path).size()) / 1048576.0, 0, 'f', 0));
    const QByteArray key = rawKey(path);
    appState().DatabasePath = path;
    appState().ConnectString = connect();
    appState().CurrentAuthority = QStringLiteral("超级权限");
    appState().SearchFilter.clear();
    Database::open(path, connect()); // the key derived once, as after the first open of a run

    const auto readTypes = [&] {
        Raw db(path, key);
        db.run(TypesSql);
    };

    // Opening the window: its load (the tree's read) to the painted window.
    const Pair open = paired(
        5,
        [&] {
            frmManager window;
            window.resize(1024, 768);
            window.show();
            paint(window);
        },
        readTypes);
    row("open the window vs engine reading the types", open.ours, open.reference);

    // This window stays for the remaining figures; its first events are worked off below, so that
    // they do not fall into the first timed refresh.
    frmManager window;
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();
    const Pair refresh = paired(
        7,
        [&] {
            window.refreshCommand();
            paint(window);
        },
        readTypes);
    row("refresh vs engine reading the types", refresh.ours, refresh.reference);
    row("refresh vs sqlcipher tool reading the whole tree", refresh.ours, toolReadsTheTree(path, key));

    // Searches over the four fields, beside the engine's built-in Like over the same rows.
    for (const char *text : {"说明 12", "12", "AR-00001", "参考 99", "号", "9"}) {
        const QString search = QString::fromUtf8(text);
        // Set by the reference, so the label below can be built only once paired has returned.
        long rows = 0;
        const Pair searched = paired(
            5,
            [&] {
                appState().SearchFilter = {search, Repository::searchableFields()};
                window.cmdLoad_Click();
                paint(window);
            },
            [&] {
                Raw db(path, key);
                db.run(TypesSql);
                rows = db.run(LikeSql, {utf8(TextMatch::containsPattern(search))});
            });
        const QByteArray figure = QStringLiteral("search \"%1\" (%2 records) vs built-in Like").arg(search).arg(rows).toUtf8();
        row(figure.constData(), searched.ours, searched.reference);
    }
    // Without this the later figures would run on the tree of the last search, which may lack the
    // types they look up.
    appState().SearchFilter.clear();
    window.cmdLoad_Click();

    // Selecting a record with its details, two records in turn so that each reads.
    QAbstractItemModel *model = treeOf(window)->model();
    const QModelIndex first = typeIndex(window, generated(types / 2));
    const QModelIndex last = typeIndex(window, generated(types - 1));
    // A type's records come into the model on demand; without these two calls index() below would
    // have no rows to point at. With 200 types, first is 类别0100 and last is 类别0199.
    model->fetchMore(first);
    model->fetchMore(last);
    const QModelIndex one = model->index(0, 0, first);
    const QModelIndex other = model->index(model->rowCount(last) - 1, 0, last);
    int turn = 0;
    const Pair select = paired(
        21,
        [&] {
            // turn is 0 at first, giving other, then one, then other again, so no record is
            // selected twice running.
            window.TreeView_NodeClick(turn++ % 2 ? one : other);
            paint(window);
        },
        [&] {
            Raw db(path, key);
            db.run(R"(SELECT "Name", "文件名", "文件说明", "参考说明" FROM "Detail" WHERE "档案号" = ?)",
                   {utf8(one.data().toString())});
        });
    row("select a record vs engine reading it", select.ours, select.reference);

    // Opening a type: its records read and shown.
    const QString opened = generated(types / 3);
    std::vector<double> ours, reference;
    for (int i = 0; i < 7; ++i) {
        // The reload stands outside the timing. It gives a tree in which the type has yet to be
        // opened, as expanding a node that is already open does nothing.
        window.cmdLoad_Click();
        ours.push_back(timeMs([&] {
            treeOf(window)->expand(typeIndex(window, opened));
            paint(window);
        }));
        reference.push_back(timeMs([&] {
            Raw db(path, key);
            db.run(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?)", {utf8(opened)});
        }));
    }
    row("open a type (its records read) vs engine reading them", median(ours), median(reference));

    // The writes that change the tree, each with the tree painted after it, the operator's
    // type open; beside the engine running the same statements.
    treeOf(window)->expand(typeIndex(window, opened));
    // The written records go to 类别0007, while the type open in the window is another one, 类别0066
    // with 200 types.
    const QString type = generated(7);
    const Records::Record model7{{}, QStringLiteral("新文件.doc"), QStringLiteral("新增的档案"), QStringLiteral("参考"), type};
    // The write itself and what the tree adds to it, each on a line of its own.
    std::vector<double> writeTimes, treeTimes;
    // Each timed write of ours calls this once after it, so writeTimes and treeTimes stay of equal
    // length.
    const auto afterWrite = [&] {
        treeTimes.push_back(timeMs([&] {
            rebuildRepository();
            paint(window);
        }));
    };
    // Passes 0 where there is no reference. The lists are emptied so that the next kind of write
    // starts its medians anew.
    const auto treeRow = [&] {
        row("  of which the write (open, statements, commit)", median(writeTimes), 0);
        row("  of which the tree brought up to date and painted", median(treeTimes), 0);
        writeTimes.clear();
        treeTimes.clear();
    };
    const QByteArray typeUtf8 = utf8(type);
    // Called inside the transaction, so that the raised number and the change it marks are
    // committed together.
    const auto rawRevision = [](Raw &db) {
        db.run(R"(UPDATE "Revision" SET "Number" = "Number" + 1)");
        db.run(R"(SELECT "Number" FROM "Revision")");
    };
    // The index's rows of one record by hand: per pair of each field, its chunk read and
    // written back (or a new one), as plainly as the engine lets.
    const auto rawTerms = [](const std::array<QByteArray, 4> &fields) {
        // A term packs a pair and its field into one number: the two low bits hold the field, 0 to
        // 3, the rest the pair. Pair value 5 in field 2 gives 5 * 4 + 2 = 22. The fields must come
        // as 档案号, 文件名, 文件说明, 参考说明 when adding and removing alike, or the terms would differ.
        std::vector<std::pair<qint64, quint8>> terms;
        QList<uint> folded;
        std::vector<PairIndex::Pair> pairs;
        for (int f = 0; f < 4; ++f) {
            TextMatch::fold(fields[size_t(f)].constData(), int(fields[size_t(f)].size()), folded);
            PairIndex::pairsOf(folded, pairs);
            for (const PairIndex::Pair &pair : pairs)
                terms.emplace_back((pair.pair << 2) | f, pair.places);
        }
        return terms;
    };
    // Finds the chunk in which id belongs: the one with the greatest key not above id. With chunks
    // 1, 400 and 900, id 650 leads to 400. If there is none, as when id lies before the first
    // chunk, it returns false and leaves key and bytes as they were.
    const auto rawChunk = [](Raw &db, qint64 term, qint64 id, qint64 &key, QByteArray &bytes) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.handle(),
                           R"(SELECT "Chunk", "Ids" FROM "DetailPairs" WHERE "Term" = ?1 AND "Chunk" <= ?2 ORDER BY "Chunk" DESC LIMIT 1)",
                           -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, term);
        sqlite3_bind_int64(stmt, 2, id);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        if (found) {
            key = sqlite3_column_int64(stmt, 0);
            bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        }
        sqlite3_finalize(stmt);
        return found;
    };
    // Serves for both a changed chunk and a new one: a row with the same term and key is replaced.
    // That takes a unique key over Term and Chunk in the table.
    const auto rawPut = [](Raw &db, qint64 term, qint64 key, const QByteArray &bytes) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.handle(), R"(INSERT OR REPLACE INTO "DetailPairs" VALUES (?1, ?2, ?3))", -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, term);
        sqlite3_bind_int64(stmt, 2, key);
        sqlite3_bind_blob(stmt, 3, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    };
    const auto rawIndexAdd = [&](Raw &db, const QByteArray &number) {
        // The rowid is taken once, before the loop, because the inserts into DetailPairs may
        // change what sqlite3_last_insert_rowid returns.
        const qint64 id = sqlite3_last_insert_rowid(db.handle());
        for (const auto &[term, places] : rawTerms({number, utf8(model7.fileName), utf8(model7.description), utf8(model7.notes)})) {
            qint64 key = id;
            QByteArray bytes;
            std::vector<PairIndex::Entry> held;
            // The entry joins the found chunk while that is below the limit; the size is tested
            // before appending, so a chunk may end slightly above it. held.back() counts on a
            // stored chunk having an entry, which rawIndexRemove keeps by deleting emptied ones.
            // append is given the last id held, so the new one has to come after it.
            if (rawChunk(db, term, id, key, bytes) && bytes.size() < PairIndex::MaxChunkBytes &&
                PairIndex::decode(key, bytes, held)) {
                PairIndex::append(bytes, held.back().id, {id, places});
            } else {
                // No chunk, a full one or one that cannot be decoded: a new chunk starts, its key
                // being its first id.
                key = id;
                bytes = PairIndex::encode(id, {{id, places}});
            }
            rawPut(db, term, key, bytes);
        }
    };
    // Reads the record's fields from Detail to work out its terms, so it must run before the
    // record is deleted.
    const auto rawIndexRemove = [&](Raw &db, const QByteArray &number) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.handle(),
                           R"(SELECT rowid, "档案号", "文件名", "文件说明", "参考说明" FROM "Detail" WHERE "Name" = ?1 AND "档案号" = ?2)",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, typeUtf8.constData(), int(typeUtf8.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, number.constData(), int(number.size()), SQLITE_STATIC);
        std::vector<std::pair<qint64, std::array<QByteArray, 4>>> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::array<QByteArray, 4> fields;
            for (int f = 0; f < 4; ++f)
                fields[size_t(f)] = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, f + 1)),
                                               sqlite3_column_bytes(stmt, f + 1));
            rows.emplace_back(sqlite3_column_int64(stmt, 0), fields);
        }
        sqlite3_finalize(stmt);
        for (const auto &[id, fields] : rows) {
            for (const auto &term : rawTerms(fields)) {
                qint64 key = 0;
                QByteArray bytes;
                std::vector<PairIndex::Entry> held;
                // A term with no chunk or an undecodable one is passed over, and the remaining
                // terms are still handled.
                if (!rawChunk(db, term.first, id, key, bytes) || !PairIndex::decode(key, bytes, held))
                    continue;
                std::erase_if(held, [id = id](const PairIndex::Entry &e) { return e.id == id; });
                // An emptied chunk is deleted. Otherwise it keeps its key even if the id removed
                // was the key itself: chunk 400 with ids 400 and 410 stays 400 with 410, and the
                // search for the greatest key not above 410 still finds it.
                if (held.empty()) {
                    sqlite3_prepare_v2(db.handle(), R"(DELETE FROM "DetailPairs" WHERE "Term" = ?1 AND "Chunk" = ?2)", -1,
                                       &stmt, nullptr);
                    sqlite3_bind_int64(stmt, 1, term.first);
                    sqlite3_bind_int64(stmt, 2, key);
                    sqlite3_step(stmt);
                    sqlite3_finalize(stmt);
                } else {
                    rawPut(db, term.first, key, PairIndex::encode(key, held));
                }
            }
        }
    };
    // The add window's lookup of a new number, and its insert with the index kept.
    const auto rawNumberIsFree = [](Raw &db, const QByteArray &number) {
        return db.run(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)", {number}) == 0;
    };
    const auto rawInsert = [&](Raw &db, const QByteArray &number) {
        db.run(R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))",
               {number, utf8(model7.fileName), utf8(model7.description), utf8(model7.notes), typeUtf8});
        // Must follow the insert at once, as it takes the new record's id from the connection's
        // last inserted rowid.
        rawIndexAdd(db, number);
    };

    // The reference's write is another connection's: the window would rebuild its whole tree
    // after our next write. It is brought up to date untimed, as a clerk's window stands
    // before the clerk's own write.
    const auto settle = [&] {
        window.cmdLoad_Click();
        treeOf(window)->expand(typeIndex(window, opened));
        paint(window);
    };

    constexpr int Runs = 15;
    // The two sides count their own numbers, NW-000000 and RW-000000 upwards, so neither finds its
    // number taken by the other. Modify and delete below name records from these series.
    int added = 0, rawAdded = 0;
    const Pair add = paired(
        Runs,
        [&] {
            Records::Record record = model7;
            record.number = QStringLiteral("NW-%1").arg(added++, 6, 10, QLatin1Char('0'));
            writeTimes.push_back(timeMs([&] {
                Database db = openRegister();
                if (Records::numberExists(db, record.number) || Records::insert(db, record) != Records::Write::Done)
                    throw std::runtime_error("add refused");
            }));
            afterWrite();
        },
        [&] {
            const QByteArray number = utf8(QStringLiteral("RW-%1").arg(rawAdded++, 6, 10, QLatin1Char('0')));
            Raw db(path, key);
            if (!rawNumberIsFree(db, number))
                throw std::runtime_error("add refused");
            db.exec("BEGIN IMMEDIATE");
            rawInsert(db, number);
            rawRevision(db);
            db.exec("COMMIT");
        },
        settle);
    row("add, the tree painted vs engine writing alike", add.ours, add.reference);
    treeRow();

    int modified = 0, rawModified = 0;
    // Each run replaces the record left by the one before: NW-000000 becomes MD-000000, that
    // becomes MD-000001. The first one comes from the add figure, so that has to run before.
    QString current = QStringLiteral("NW-000000");
    QByteArray rawCurrent = "RW-000000";
    const Pair modify = paired(
        Runs,
        [&] {
            Records::Record record = model7;
            record.number = QStringLiteral("MD-%1").arg(modified++, 6, 10, QLatin1Char('0'));
            writeTimes.push_back(timeMs([&] {
                Database db = openRegister();
                if (Records::numberExists(db, record.number) ||
                    Records::replace(db, type, current, record) != Records::Write::Done)
                    throw std::runtime_error("modify refused");
            }));
            current = record.number;
            afterWrite();
        },
        [&] {
            const QByteArray number = utf8(QStringLiteral("RM-%1").arg(rawModified++, 6, 10, QLatin1Char('0')));
            Raw db(path, key);
            if (!rawNumberIsFree(db, number))
                throw std::runtime_error("modify refused");
            db.exec("BEGIN IMMEDIATE");
            // If the deleted record had the highest rowid, SQLite may give the same one to the new
            // record; with the old entries removed first, none is left under that id.
            rawIndexRemove(db, rawCurrent);
            db.run(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)", {typeUtf8, rawCurrent});
            rawInsert(db, number);
            rawRevision(db);
            db.exec("COMMIT");
            rawCurrent = number;
        },
        settle);
    row("modify, the tree painted vs engine writing alike", modify.ours, modify.reference);
    treeRow();

    // Counting starts at 1 because modify has renumbered record 000000 on both sides. Fifteen adds
    // leave 000001 to 000014, hence Runs - 1 deletions; one more would find nothing and throw.
    int deleted = 1, rawDeleted = 1;
    const Pair remove = paired(
        Runs - 1,
        [&] {
            writeTimes.push_back(timeMs([&] {
                Database db = openRegister();
                if (Repository::deleteRecord(db, type, QStringLiteral("NW-%1").arg(deleted++, 6, 10, QLatin1Char('0'))) != 1)
                    throw std::runtime_error("nothing deleted");
            }));
            afterWrite();
        },
        [&] {
            const QByteArray number = utf8(QStringLiteral("RW-%1").arg(rawDeleted++, 6, 10, QLatin1Char('0')));
            Raw db(path, key);
            db.exec("BEGIN IMMEDIATE");
            rawIndexRemove(db, number);
            db.run(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)", {typeUtf8, number});
            // sqlite3_changes reports on the latest write statement, so it has to be asked
            // straight after this delete and before rawRevision.
            if (sqlite3_changes(db.handle()) != 1)
                throw std::runtime_error("nothing deleted");
            rawRevision(db);
            db.exec("COMMIT");
        },
        settle);
    row("delete, the tree painted vs engine writing alike", remove.ours, remove.reference);
    treeRow();

    // A rename carries the 500 records of a type spread over the register; to and fro.
    const QStringList names{SpreadType, SpreadType + QStringLiteral("二")};
    const QList<QByteArray> rawNames{utf8(OtherSpreadType), utf8(OtherSpreadType + QStringLiteral("二"))};
    int renames = 0, rawRenames = 0;
    const Pair rename = paired(
        9,
        [&] {
            // Run 0 goes from the plain name to the one ending in 二, run 1 back again, so the
            // target name is free each time.
            const QString from = names[renames % 2], to = names[(renames + 1) % 2];
            ++renames;
            writeTimes.push_back(timeMs([&] {
                Database db = openRegister();
                if (ArchiveTypes::rename(db, from, to) != ArchiveTypes::Write::Done)
                    throw std::runtime_error("rename refused");
            }));
            afterWrite();
        },
        [&] {
            const QByteArray from = rawNames[rawRenames % 2], to = rawNames[(rawRenames + 1) % 2];
            ++rawRenames;
            Raw db(path, key);
            // The rename keeps the type's key itself, as ours does.
            db.exec("PRAGMA foreign_keys = OFF");
            db.exec("BEGIN IMMEDIATE");
            if (db.run(R"(SELECT 1 FROM "Catalog" WHERE "Name" = ? LIMIT 1)", {to}) != 0)
                throw std::runtime_error("rename refused");
            db.run(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)", {to, from});
            db.run(R"(UPDATE "Detail" SET "Name" = ? WHERE "Name" = ?)", {to, from});
            // The first test counts the records moved by the update of Detail, the second looks
            // for any left under the old name; a rename that moved other records would not compare
            // with ours.
            if (sqlite3_changes(db.handle()) != SpreadRecords
                || db.run(R"(SELECT 1 FROM "Detail" WHERE "Name" = ? LIMIT 1)", {from}) != 0)
                throw std::runtime_error("rename carried the wrong records");
            rawRevision(db);
            db.exec("COMMIT");
        },
        settle);
    row("type rename carrying 500 spread records, the tree painted vs engine", rename.ours, rename.reference);
    treeRow();

    // A type deleted with all its records (records / types of them), a different one each time.
    int removedTypes = 0, rawRemovedTypes = 0;
    // Ours counts down from the last type and the reference from the twentieth from the end: with
    // 200 types 类别0199 to 类别0195 and 类别0180 to 类别0176, so the two never meet.
    const Pair removeType = paired(
        5,
        [&] {
            writeTimes.push_back(timeMs([&] {
                Database db = openRegister();
                ArchiveTypes::remove(db, generated(types - 1 - removedTypes++));
            }));
            afterWrite();
        },
        [&] {
            const QByteArray name = utf8(generated(types - 20 - rawRemovedTypes++));
            Raw db(path, key);
            db.exec("BEGIN IMMEDIATE");
            db.run(R"(DELETE FROM "Catalog" WHERE "Name" = ?)", {name});
            db.run(R"(DELETE FROM "Detail" WHERE "Name" = ?)", {name});
            rawRevision(db);
            db.exec("COMMIT");
        },
        settle);
    const QByteArray typeFigure =
        QStringLiteral("type delete with its %1 records, the tree painted vs engine").arg(records / types).toUtf8();
    row(typeFigure.constData(), removeType.ours, removeType.reference);
    treeRow();

    // Peak memory, each in a process of its own.
    auto child = [&](const char *mode) {
        // Starts this program again in the given mode and reads the one number it prints. Errors
        // pass through to the terminal; empty or unreadable output counts as 0.
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), path});
        process.waitForFinished(600000);
        return process.readAllStandardOutput().trimmed().toDouble();
    };
    row("peak memory, window open vs plain Qt tree of the same reads", child("--memory"), child("--bare-memory"), "MB");

    // The room the index takes: its chunks per record, and the file with and without it.
    {
        Raw db(path, key);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.handle(), R"(SELECT count(*), sum(length("Ids")) FROM "DetailPairs")", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const double chunks = double(sqlite3_column_int64(stmt, 0)), bytes = double(sqlite3_column_int64(stmt, 1));
        sqlite3_finalize(stmt);
        const double withIndex = double(QFile(path).size());
        db.exec("DELETE FROM \"DetailPairs\"");
        // Deleting rows only puts their pages on the free list; VACUUM rewrites the file without
        // them, so the size read next shows the difference.
        db.exec("VACUUM");
        const double without = double(QFile(path).size());
        note(QStringLiteral("index: %1 chunks, %2 bytes of entries per record; the register %3 MB with it, %4 MB "
                            "without (%5 bytes per record for the index, pages and keys included)")
                 .arg(chunks, 0, 'f', 0)
                 .arg(bytes / records, 0, 'f', 1)
                 .arg(withIndex / 1048576.0, 0, 'f', 1)
                 .arg(without / 1048576.0, 0, 'f', 1)
                 .arg((withIndex - without) / records, 0, 'f', 0));
    }
}

// The window on a register: opened, refreshed, a search, a type opened, refreshed again.
int windowMemory(const QString &path)
{
    appState().DatabasePath = path;
    appState().ConnectString = connect();
    appState().CurrentAuthority = QStringLiteral("超级权限");
    frmManager window;
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();
    window.refreshCommand();
    appState().SearchFilter = {QStringLiteral("说明 12"), Repository::searchableFields()};
    window.cmdLoad_Click();
    paint(window);
    window.refreshCommand();
    treeOf(window)->expand(typeIndex(window, generated(1)));
    paint(window);
    window.refreshCommand();
    paint(window);
    // The parent parses the whole standard output as one number, so nothing else may be printed
    // there in this mode.
    std::printf("%.3f\n", peakMb());
    return 0;
}

// The same reads into a plain tree widget: the types with their probes; one type's records.
int bareMemory(const QString &path)
{
    const QByteArray key = rawKey(path);
    QTreeWidget tree;
    tree.resize(300, 700);
    tree.show();
    QCoreApplication::processEvents();
    for (int run = 0; run < 3; ++run) {
        Raw db(path, key);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.handle(), TypesSql, -1, &stmt, nullptr);
        auto *root = new QTreeWidgetItem(QStringList{QStringLiteral("档案仓库")});
        QList<QTreeWidgetItem *> types;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto *type = new QTreeWidgetItem(
                QStringList{QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)))});
            // Shows the expander for a type with records though no child has been added.
            if (sqlite3_column_int(stmt, 2))
                type->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            types.append(type);
        }
        sqlite3_finalize(stmt);
        root->addChildren(types);
        // The new items are complete before the old ones are dropped, so from the second pass on
        // the peak includes two trees at once.
        tree.clear();
        tree.addTopLevelItem(root);
        root->setExpanded(true);
        tree.repaint();
    }
    Raw db(path, key);
    const QByteArray type = utf8(generated(1));
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?)", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, type.constData(), int(type.size()), SQLITE_STATIC);
    QTreeWidgetItem *first = tree.topLevelItem(0)->child(1);
    QList<QTreeWidgetItem *> records;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        records.append(new QTreeWidgetItem(
            QStringList{QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)))}));
    sqlite3_finalize(stmt);
    first->addChildren(records);
    first->setExpanded(true);
    tree.repaint();
    std::printf("%.3f\n", peakMb());
    return 0;
}


} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication picks its platform when constructed, so the variable must be set before this
    // line.
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    try {
        if (mode == QLatin1String("--size")) {
            measure(arguments.value(2).toInt(), arguments.value(3).toInt());
            return 0;
        }
        if (mode == QLatin1String("--memory"))
            return windowMemory(arguments.value(2));
        if (mode == QLatin1String("--bare-memory"))
            return bareMemory(arguments.value(2));
    } catch (const DatabaseError &error) {
        std::fprintf(stderr, "bench_repository %s: %s\n", qPrintable(mode), qPrintable(error.detail()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_repository %s: %s\n", qPrintable(mode), error.what());
        return 1;
    }

    QTemporaryDir settings;
    // Child processes inherit the variable, so they too look for settings in this empty folder,
    // which is removed when main returns.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    const QList<std::pair<int, int>> sizes = {{10000, 200}, {100000, 200}, {1000000, 200}, {1000000, 2000}};
    const QString only = qEnvironmentVariable("DOSSIVA_BENCH_SIZES"); // e.g. "10000/200"
    for (const auto &[records, types] : sizes) {
        const QString size = QStringLiteral("%1/%2").arg(records).arg(types);
        // The value is split at commas and compared as exact text: "10000/200,1000000/2000" runs
        // two sizes, while a blank after the comma would make the second one miss.
        if (!only.isEmpty() && !only.split(QLatin1Char(',')).contains(size))
            continue;
        // A process of its own for each size keeps its shared state, caches and peak memory out of
        // the next.
        runChild({QStringLiteral("--size"), QString::number(records), QString::number(types)},
                 QStringLiteral("%1 records in %2 types").arg(records).arg(types), 68);
    }
    return 0;
}
