// The queue of files to read and the text stored: kept with the records in the same
// transactions, a file that cannot be read never stops it, and it resumes after a restart.
#include "TestSupport.h"

#include "backup/RegisterBackup.h"
#include "app/Register.h"
#include "data/Audit.h"
#include "data/BulkImport.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "documents/DocumentReading.h"
#include "documents/DocumentStore.h"
#include "documents/DocumentWork.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QMainWindow>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Type = QStringLiteral("公文");

Database open(const TestRegister &reg)
{
    return Database::open(reg.path(), ConnectString::make(reg.databasePassword()));
}

using DocumentStore::Owner;

// Another system account on this computer, and this account on another computer.
Owner otherAccount()
{
    return {QStringLiteral("bob"), DocumentStore::localOwner().computer};
}

Owner otherComputer()
{
    return {DocumentStore::localOwner().user, QStringLiteral("pc-2")};
}

// Imports the records (and the new types) as the import window does.
BulkImport::Outcome importRecords(Database &db, QList<Records::Record> rows, const QStringList &newTypes = {})
{
    BulkImport::Batch batch;
    batch.newTypes = newTypes;
    batch.nextRecord = [&rows](Records::Record &record) {
        if (rows.isEmpty())
            return false;
        record = rows.takeFirst();
        return true;
    };
    return BulkImport::write(db, batch);
}

// Saves the record as a program run by `owner` would.
Records::Write insertAs(const Owner &owner, Database &db, const Records::Record &record)
{
    DocumentStore::setLocalOwner(owner);
    const auto back = qScopeGuard([] { DocumentStore::setLocalOwner(std::nullopt); });
    return Records::insert(db, record);
}

} // namespace

Q_DECLARE_METATYPE(DocumentStore::Owner)

class TestQueue : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    const std::atomic<bool> m_go{false};

    QString writeText(const QString &name, const QString &text)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(text.toUtf8());
        return path;
    }

    // Reads every waiting file as `claimer`; gives the outcomes in order.
    QList<DocumentReading::Outcome> readAll(const TestRegister &reg, const QString &claimer)
    {
        QList<DocumentReading::Outcome> outcomes;
        while (const auto outcome =
                   DocumentReading::readNext([&reg] { return open(reg); }, m_files.path(), claimer, m_go))
            outcomes << *outcome;
        return outcomes;
    }

    // The reader runs the shell script `body` as its helper until the guard ends.
    [[nodiscard]] auto useHelper(const QString &name, const QString &body)
    {
        const QString helper = m_files.filePath(name);
        QFile script(helper);
        if (script.open(QIODevice::WriteOnly))
            script.write((QStringLiteral("#!/bin/sh\n") + body).toUtf8());
        script.close();
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DocumentReading::setHelperPath(helper);
        return qScopeGuard([] { DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read")); });
    }

    QStringList queueRows(const TestRegister &reg)
    {
        return const_cast<TestRegister &>(reg).column(QStringLiteral(
            R"(SELECT "Record" || ':' || "Status" || ':' || "Reason" FROM "DocumentQueue" ORDER BY rowid)"));
    }

    // Each entry's record and owner, "me" for this process.
    QStringList ownerRows(const TestRegister &reg)
    {
        Database db = open(reg);
        const Owner me = DocumentStore::localOwner();
        QStringList rows;
        Statement statement = db.prepare(QStringLiteral(
            R"(SELECT "Record", "QueuedBy", "QueuedOn", "Status" FROM "DocumentQueue" ORDER BY "Record")"));
        while (statement.next()) {
            const Owner owner{statement.text(1), statement.text(2)};
            rows << statement.text(0) + QLatin1Char(':') +
                        (owner == me ? QStringLiteral("me")
                                     : owner.user + QLatin1Char('@') + owner.computer) +
                        QLatin1Char(':') + statement.text(3);
        }
        return rows;
    }

    QStringList textRows(const TestRegister &reg)
    {
        return const_cast<TestRegister &>(reg).column(QStringLiteral(
            R"(SELECT "Record" || ':' || "Page" || ':' || "Text" FROM "DocumentText" ORDER BY "Record", "Page")"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"));
        QVERIFY(m_files.isValid());
    }

    void aSaveQueuesItsFileInItsTransaction()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        QCOMPARE(Records::insert(db, {QStringLiteral("A-1"), QStringLiteral("a.txt"), {}, {}, Type}),
                 Records::Write::Done);
        QCOMPARE(Records::insert(db, {QStringLiteral("A-2"), QStringLiteral("   "), {}, {}, Type}),
                 Records::Write::Done);
        // Refused as a duplicate: neither the record nor a queue entry.
        QCOMPARE(Records::insert(db, {QStringLiteral("a-1"), QStringLiteral("b.txt"), {}, {}, Type}),
                 Records::Write::Duplicate);
        QCOMPARE(queueRows(reg), QStringList{QStringLiteral("A-1:waiting:")});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "File" FROM "DocumentQueue")")),
                 QStringList{QStringLiteral("a.txt")});
    }

    // A register made by an earlier version is written as it is, without the objects it
    // lacks: a save queues nothing, a search finds nothing in the documents (and narrows no
    // less for the box), the reader finds no work. The upgrade adds what it lacks, once.
    void aRegisterMadeBeforeIsUpgradedOnlyOnRequest_data()
    {
        QTest::addColumn<QStringList>("lacking");
        QTest::addColumn<QStringList>("added");
        // The documents' objects, then the count of writes and the search indexes.
        const QStringList documents{Schema::DocumentText, Schema::DocumentQueue, QStringLiteral("DocumentQueueByStatus"),
                                    Schema::Revision, QStringLiteral("DetailPairs"), QStringLiteral("DocumentPairs"),
                                    QStringLiteral("DetailPinyin")};
        QTest::newRow("before the audit trail and the documents") << QStringList() << (QStringList{Audit::Table} + documents);
        QTest::newRow("before the documents") << QStringList{Audit::Table} << documents;
    }

    void aRegisterMadeBeforeIsUpgradedOnlyOnRequest()
    {
        QFETCH(QStringList, lacking);
        QFETCH(QStringList, added);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        const QString password = QStringLiteral("kqzpwvtrxmb");
        {
            Database db = Database::create(path, password);
            Transaction transaction(db);
            for (const Schema::Object &object : Schema::objects())
                if (!object.optional || lacking.contains(object.name))
                    db.exec(object.sql);
            db.exec(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('公文'))"));
            transaction.commit();
        }
        const QString connect = ConnectString::make(password);
        const QString text = writeText(QStringLiteral("old.txt"), QStringLiteral("旧档案"));
        {
            Database db = Database::open(path, connect);
            const QStringList before = db.tableNames();
            QVERIFY(!DocumentStore::present(db));
            QCOMPARE(Records::insert(db, {QStringLiteral("O-1"), text, QStringLiteral("档案"), {}, Type}),
                     Records::Write::Done);
            QCOMPARE(db.tableNames(), before);
            const Repository::Search inDocuments{QStringLiteral("旧档案"), {Repository::DocumentsField}};
            QVERIFY(Repository::readTree(db, inDocuments).first().records.isEmpty());
            QVERIFY(Repository::readRecords(db, inDocuments, {}).isEmpty());
            const Repository::Search byPinyin{QStringLiteral("jda"), {Repository::DocumentsField}};
            QVERIFY(Repository::readTree(db, byPinyin).first().records.isEmpty());
            const Repository::Search both{QStringLiteral("档案"),
                                          Repository::searchableFields() + QStringList{Repository::DocumentsField}};
            QCOMPARE(Repository::readTree(db, both).first().records, QStringList{QStringLiteral("O-1")});
            QCOMPARE(DocumentStore::queueAll(db), 0);
            QCOMPARE(DocumentStore::counts(db).waiting, 0);
            QVERIFY(!DocumentStore::claim(db, QStringLiteral("test/1")));
            QVERIFY(!DocumentStore::passage(db, QStringLiteral("O-1"), QStringLiteral("旧")));
        }
        Database db = Database::open(path, connect);
        QCOMPARE(db.addMissingObjects(), added);
        QVERIFY(db.addMissingObjects().isEmpty());
        QVERIFY(DocumentStore::present(db));
        QCOMPARE(DocumentStore::queueAll(db), 1);
        while (DocumentReading::readNext([&] { return Database::open(path, connect); }, m_files.path(),
                                         QStringLiteral("test/1"), m_go)) {
        }
        const Repository::Search inDocuments{QStringLiteral("旧档案"), {Repository::DocumentsField}};
        QCOMPARE(Repository::readTree(db, inDocuments).first().records, QStringList{QStringLiteral("O-1")});
    }

    // The trail holds what operators did: the queue and the text written with a save, and the
    // reader's own writes, add no row of their own.
    void theDocumentsWritesLeaveNoRowsOfTheirOwnInTheTrail()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        db.setAuditContext({QStringLiteral("admin"), QStringLiteral("pc-1")});
        const QString path = writeText(QStringLiteral("t.txt"), QStringLiteral("审计"));
        const auto rows = [&reg] {
            return reg.column(QStringLiteral(R"(SELECT "Kind" || ':' || "Subject" FROM "Audit" ORDER BY "Id")"));
        };
        const QStringList before = rows();
        QCOMPARE(Records::insert(db, {QStringLiteral("T-1"), path, {}, {}, Type}), Records::Write::Done);
        QCOMPARE(Records::replace(db, Type, QStringLiteral("T-1"), {QStringLiteral("T-1"), path, QStringLiteral("改"), {}, Type}),
                 Records::Write::Done);
        const QStringList afterSaves = rows();
        QCOMPARE(afterSaves.size(), before.size() + 2);
        QCOMPARE(readAll(reg, QStringLiteral("test/1")).size(), 1);
        QCOMPARE(DocumentStore::queueAll(db), 0);
        QCOMPARE(rows(), afterSaves);
        QCOMPARE(Repository::deleteRecord(db, Type, QStringLiteral("T-1")), 1);
        QCOMPARE(rows().size(), afterSaves.size() + 1);
    }

    // A backup carries the documents' text and queue, verifies with the register's counts,
    // and its restore brings them back.
    void aBackupAndItsRestoreCarryTheDocuments()
    {
        TestRegister reg;
        reg.addType(Type);
        const QString connect = ConnectString::make(reg.databasePassword());
        const AuditContext who{QStringLiteral("admin"), QStringLiteral("pc-1")};
        {
            Database db = open(reg);
            QCOMPARE(Records::insert(db, {QStringLiteral("B-1"), writeText(QStringLiteral("b1.txt"), QStringLiteral("备份正文")), {}, {}, Type}),
                     Records::Write::Done);
            QCOMPARE(Records::insert(db, {QStringLiteral("B-2"), QStringLiteral("later.txt"), {}, {}, Type}),
                     Records::Write::Done);
            DocumentStore::Entry entry = *DocumentStore::claim(db, QStringLiteral("test/1"));
            QVERIFY(DocumentStore::store(db, entry, QStringLiteral("test/1"), {{1, QStringLiteral("备份正文")}}));
        }
        const QStringList queue = queueRows(reg), text = textRows(reg);
        QTemporaryDir folder;
        const RegisterBackup::Result backup = RegisterBackup::backup(
            reg.path(), connect, folder.path(), RegisterBackup::NameKind::Backup, QDateTime::currentDateTime(), who);
        QVERIFY2(backup.ok(), qPrintable(backup.detail));
        QCOMPARE(backup.counts.records, 2);
        QVERIFY(RegisterBackup::verify(backup.path, connect).ok());
        // Gone from the register after the backup; back with the restore.
        {
            Database db = open(reg);
            QCOMPARE(Repository::deleteRecord(db, Type, QStringLiteral("B-1")), 1);
        }
        QVERIFY(textRows(reg).isEmpty());
        const RegisterBackup::Result restored =
            RegisterBackup::restore(backup.path, reg.path(), connect, QDateTime::currentDateTime(), who);
        QVERIFY2(restored.ok(), qPrintable(restored.detail));
        QCOMPARE(queueRows(reg), queue);
        QCOMPARE(textRows(reg), text);
    }

    // A restore while a file is read (the backup taken meanwhile holds the claim): the reader
    // writes into neither file, and every later open of it is refused.
    void aReaderStopsAtARestoredRegister()
    {
        TestRegister reg;
        reg.addType(Type);
        const QString connect = ConnectString::make(reg.databasePassword());
        const AuditContext who{QStringLiteral("admin"), QStringLiteral("pc-1")};
        {
            Database db = open(reg);
            QCOMPARE(Records::insert(db, {QStringLiteral("S-1"), writeText(QStringLiteral("s1.txt"), QStringLiteral("恢复")), {}, {}, Type}),
                     Records::Write::Done);
        }
        QTemporaryDir folder;
        int opens = 0;
        QString kept;
        const auto open = DocumentReading::pinned([&] {
            // The second open comes after the helper read the file.
            if (++opens == 2) {
                const RegisterBackup::Result backup =
                    RegisterBackup::backup(reg.path(), connect, folder.path(), RegisterBackup::NameKind::Backup,
                                           QDateTime::currentDateTime(), who);
                const RegisterBackup::Result restored =
                    RegisterBackup::restore(backup.path, reg.path(), connect, QDateTime::currentDateTime(), who);
                if (!backup.ok() || !restored.ok())
                    qFatal("backup or restore failed");
                kept = restored.kept;
            }
            return Database::open(reg.path(), connect);
        });
        try {
            DocumentReading::readNext(open, m_files.path(), QStringLiteral("test/1"), m_go);
            QFAIL("the restored register was written");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::Replaced);
        }
        QCOMPARE(queueRows(reg), QStringList{QStringLiteral("S-1:waiting:")});
        QVERIFY(textRows(reg).isEmpty());
        QVERIFY(!kept.isEmpty());
        {
            Database old = Database::open(kept, connect);
            QVERIFY(DocumentStore::pages(old, QStringLiteral("S-1")).isEmpty());
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, open());
    }

    void anImportQueuesTheFilesOfItsRecords()
    {
        TestRegister reg;
        Database db = open(reg);
        QCOMPARE(importRecords(db,
                               {{QStringLiteral("I-1"), QStringLiteral("scan1.png"), {}, {}, Type},
                                {QStringLiteral("I-2"), QString(), {}, {}, Type}},
                               {Type}),
                 BulkImport::Outcome::Done);
        QCOMPARE(queueRows(reg), QStringList{QStringLiteral("I-1:waiting:")});
    }

    // The reader is woken only once another connection can see the file it is woken for:
    // woken inside the write, it found the queue empty and slept until the next poll.
    void theReaderIsWokenToAQueueItCanSee_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("seen"); // files the woken reader sees; -1: not woken
        QTest::newRow("a save") << QStringLiteral("save") << 1;
        QTest::newRow("a modify naming another file") << QStringLiteral("modify") << 1;
        QTest::newRow("an import") << QStringLiteral("import") << 2;
        QTest::newRow("the request to read every file") << QStringLiteral("request") << 1;
        QTest::newRow("a save refused as a duplicate") << QStringLiteral("duplicate") << -1;
    }

    void theReaderIsWokenToAQueueItCanSee()
    {
        QFETCH(QString, write);
        QFETCH(int, seen);
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        QCOMPARE(Records::insert(db, {QStringLiteral("D-1"), QString(), {}, {}, Type}), Records::Write::Done);
        if (write == QLatin1String("request"))
            reg.exec(QStringLiteral(R"(UPDATE "Detail" SET "文件名" = 'r.txt')")); // saved before the queue
        QList<int> woken;
        DocumentStore::setQueuedHook([&reg, &woken] {
            Database reader = open(reg);
            woken << DocumentStore::counts(reader).waiting;
        });
        const auto unhook = qScopeGuard([] { DocumentStore::setQueuedHook({}); });
        if (write == QLatin1String("save")) {
            QCOMPARE(Records::insert(db, {QStringLiteral("D-2"), QStringLiteral("d.txt"), {}, {}, Type}),
                     Records::Write::Done);
        } else if (write == QLatin1String("modify")) {
            QCOMPARE(Records::replace(db, Type, QStringLiteral("D-1"),
                                      {QStringLiteral("D-1"), QStringLiteral("d.txt"), {}, {}, Type}),
                     Records::Write::Done);
        } else if (write == QLatin1String("import")) {
            QCOMPARE(importRecords(db, {{QStringLiteral("I-1"), QStringLiteral("i1.png"), {}, {}, Type},
                                        {QStringLiteral("I-2"), QStringLiteral("i2.png"), {}, {}, Type}}),
                     BulkImport::Outcome::Done);
        } else if (write == QLatin1String("request")) {
            QCOMPARE(DocumentStore::queueAll(db), 1);
        } else {
            QCOMPARE(Records::insert(db, {QStringLiteral("d-1"), QStringLiteral("d.txt"), {}, {}, Type}),
                     Records::Write::Duplicate);
        }
        QCOMPARE(woken, seen < 0 ? QList<int>() : QList<int>{seen});
    }

    void aFileThatCannotBeReadNeverStopsTheQueue()
    {
        TestRegister reg;
        reg.addType(Type);
        const QString good = writeText(QStringLiteral("good.txt"), QStringLiteral("合同正文"));
        const QString binary = m_files.filePath(QStringLiteral("binary.dat"));
        {
            QFile file(binary);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("\x00\x01\x02\x03", 4));
        }
        Database db = open(reg);
        for (const auto &[number, file] :
             {std::pair{QStringLiteral("A-1"), m_files.filePath(QStringLiteral("gone.txt"))},
              std::pair{QStringLiteral("A-2"), binary}, std::pair{QStringLiteral("A-3"), good}})
            QCOMPARE(Records::insert(db, {number, file, {}, {}, Type}), Records::Write::Done);

        const QList<DocumentReading::Outcome> outcomes = readAll(reg, QStringLiteral("test/1"));
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(queueRows(reg), QStringList({QStringLiteral("A-1:failed:文件没有找到"),
                                              QStringLiteral("A-2:failed:不是能够读取文字的文件类型"),
                                              QStringLiteral("A-3:read:")}));
        QCOMPARE(textRows(reg), QStringList{QStringLiteral("A-3:1:合同正文")});
        // Not tried again by itself; a request tries the failed ones once more.
        QVERIFY(readAll(reg, QStringLiteral("test/1")).isEmpty());
        QCOMPARE(DocumentStore::queueAll(db), 2);
        QCOMPARE(readAll(reg, QStringLiteral("test/1")).size(), 2);
        QCOMPARE(DocumentStore::failures(db).size(), 2);
    }

    // A reader reads only the files its own system account queued on its own computer: a file
    // name another operator put in is read by that operator's program, with its rights, and
    // never published with those of whichever program comes first.
    void aReaderReadsOnlyWhatItsOwnAccountAndComputerQueued_data()
    {
        QTest::addColumn<Owner>("queuer");
        QTest::addColumn<bool>("readHere");
        QTest::newRow("another account, this computer") << otherAccount() << false;
        QTest::newRow("this account, another computer") << otherComputer() << false;
        QTest::newRow("its own") << DocumentStore::localOwner() << true;
    }

    void aReaderReadsOnlyWhatItsOwnAccountAndComputerQueued()
    {
        QFETCH(Owner, queuer);
        QFETCH(bool, readHere);
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        const QString file = writeText(QStringLiteral("own.txt"), QStringLiteral("私有"));
        QCOMPARE(insertAs(queuer, db, {QStringLiteral("P-1"), file, {}, {}, Type}), Records::Write::Done);
        const DocumentStore::Counts counts = DocumentStore::counts(db);
        QCOMPARE(counts.waiting, readHere ? 1 : 0);
        QCOMPARE(counts.elsewhere, readHere ? 0 : 1);

        QCOMPARE(readAll(reg, QStringLiteral("here/1")).size(), readHere ? 1 : 0);
        if (readHere) {
            QCOMPARE(textRows(reg), QStringList{QStringLiteral("P-1:1:私有")});
            return;
        }
        // Neither claimed nor touched, nor once its claim went stale.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Claimer" || ':' || "Tries" FROM "DocumentQueue")")),
                 QStringList{QStringLiteral(":0")});
        reg.exec(QStringLiteral(R"(UPDATE "DocumentQueue" SET "Claimer" = 'pc-9/1', "ClaimedAt" = 1)"));
        QVERIFY(!DocumentStore::claim(db, QStringLiteral("here/1")));
        QVERIFY(textRows(reg).isEmpty());
        // Its own reader takes the stale claim and reads it.
        QVERIFY(DocumentReading::readNext([&reg] { return open(reg); }, m_files.path(),
                                          QStringLiteral("there/1"), m_go, queuer));
        QCOMPARE(textRows(reg), QStringList{QStringLiteral("P-1:1:私有")});
    }

    // A modify that keeps the file keeps it read as the one who named it: an operator who
    // corrects another field of a record whose file another put in does not have it read with
    // his rights. A new file name is the modifier's.
    void aModifyKeepsWhoNamedTheFile_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("owner");
        QTest::newRow("the same file")
            << QStringLiteral("K-1") << QStringLiteral("/home/bob/k.txt") << QStringLiteral("bob");
        QTest::newRow("the same file, the number changed")
            << QStringLiteral("K-2") << QStringLiteral("/home/bob/k.txt") << QStringLiteral("bob");
        QTest::newRow("another file")
            << QStringLiteral("K-1") << QStringLiteral("/home/bob/other.txt") << QStringLiteral("me");
        QTest::newRow("the letter case of the file")
            << QStringLiteral("K-1") << QStringLiteral("/home/bob/K.txt") << QStringLiteral("me");
    }

    void aModifyKeepsWhoNamedTheFile()
    {
        QFETCH(QString, number);
        QFETCH(QString, file);
        QFETCH(QString, owner);
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        QCOMPARE(insertAs(otherAccount(), db,
                          {QStringLiteral("K-1"), QStringLiteral("/home/bob/k.txt"), {}, {}, Type}),
                 Records::Write::Done);
        QCOMPARE(
            Records::replace(db, Type, QStringLiteral("K-1"), {number, file, QStringLiteral("改"), {}, Type}),
            Records::Write::Done);
        const QString who = owner == QLatin1String("me")
                                ? owner
                                : otherAccount().user + QLatin1Char('@') + otherAccount().computer;
        QCOMPARE(ownerRows(reg), QStringList{number + QLatin1Char(':') + who + QStringLiteral(":waiting")});
    }

    // The request to read every record's file makes the files no reader is to read its own:
    // those never queued and those that could not be read. The files waiting for the reader
    // of another account or computer stay theirs; asked for all, those no reader holds are
    // taken too.
    void theRequestQueuesAsItsOwn()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        const Owner bob = otherAccount();
        QCOMPARE(Records::insert(db, {QStringLiteral("N-1"), QStringLiteral("n.txt"), {}, {}, Type}),
                 Records::Write::Done);
        reg.exec(QStringLiteral(R"(DELETE FROM "DocumentQueue")")); // as if saved before the queue
        for (const QString &number : {QStringLiteral("F-1"), QStringLiteral("W-1"), QStringLiteral("H-1")})
            QCOMPARE(
                insertAs(bob, db, {number, m_files.filePath(number + QStringLiteral(".txt")), {}, {}, Type}),
                Records::Write::Done);
        // Bob's reader could not read F-1 and is reading H-1 now.
        const auto failed = DocumentReading::readNext([&reg] { return open(reg); }, m_files.path(),
                                                      QStringLiteral("pc-9/1"), m_go, bob);
        QVERIFY(failed && failed->entry.record == QLatin1String("F-1") && !failed->failure.isEmpty());
        QCOMPARE(DocumentStore::claim(db, QStringLiteral("pc-9/1"), bob)->record, QStringLiteral("W-1"));
        QCOMPARE(DocumentStore::claim(db, QStringLiteral("pc-9/1"), bob)->record, QStringLiteral("H-1"));
        reg.exec(QStringLiteral(R"(UPDATE "DocumentQueue" SET "Claimer" = '' WHERE "Record" = 'W-1')"));
        const QString b = QStringLiteral(":bob@") + bob.computer;

        QCOMPARE(DocumentStore::queueAll(db), 2);
        QCOMPARE(ownerRows(reg), QStringList({QStringLiteral("F-1:me:waiting"),
                                              QStringLiteral("H-1") + b + QStringLiteral(":waiting"),
                                              QStringLiteral("N-1:me:waiting"),
                                              QStringLiteral("W-1") + b + QStringLiteral(":waiting")}));
        QCOMPARE(DocumentStore::counts(db).elsewhere, 2);

        QCOMPARE(DocumentStore::queueAll(db, true), 3);
        QCOMPARE(ownerRows(reg),
                 QStringList({QStringLiteral("F-1:me:waiting"),
                              QStringLiteral("H-1") + b + QStringLiteral(":waiting"),
                              QStringLiteral("N-1:me:waiting"), QStringLiteral("W-1:me:waiting")}));
        // Once bob's claim is abandoned, asking for all takes it too.
        reg.exec(QStringLiteral(R"(UPDATE "DocumentQueue" SET "ClaimedAt" = 1 WHERE "Record" = 'H-1')"));
        QCOMPARE(DocumentStore::queueAll(db), 3);
        QCOMPARE(DocumentStore::queueAll(db, true), 4);
        QCOMPARE(DocumentStore::counts(db).elsewhere, 0);
    }

    void aRestartResumesTheQueue()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(Records::insert(
                         db, {QStringLiteral("R-%1").arg(i),
                              writeText(QStringLiteral("r%1.txt").arg(i), QStringLiteral("第%1份").arg(i)),
                              {},
                              {},
                              Type}),
                     Records::Write::Done);
        // A reader stopped after the first file; one that took the second and died.
        const auto first = DocumentReading::readNext([&reg] { return open(reg); }, m_files.path(),
                                                     QStringLiteral("a/1"), m_go);
        QVERIFY(first && first->stored);
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString deadClaimer = QHostInfo::localHostName() + QLatin1Char('/') + QString::number(pid);
        QVERIFY(DocumentStore::claim(db, deadClaimer).has_value());
        // The program again, as another process: the rest is read, the abandoned one included.
        QCOMPARE(readAll(reg, DocumentStore::claimerName()).size(), 2);
        QCOMPARE(textRows(reg), QStringList({QStringLiteral("R-1:1:第1份"), QStringLiteral("R-2:1:第2份"),
                                             QStringLiteral("R-3:1:第3份")}));
        // A claim of a live reader is left to it.
        QCOMPARE(Records::replace(db, Type, QStringLiteral("R-1"),
                                  {QStringLiteral("R-1"),
                                   writeText(QStringLiteral("r1.txt"), QStringLiteral("新")),
                                   {},
                                   {},
                                   Type}),
                 Records::Write::Done);
        QVERIFY(DocumentStore::claim(db, QStringLiteral("other/%1").arg(QCoreApplication::applicationPid()))
                    .has_value());
        QVERIFY(!DocumentStore::claim(db, DocumentStore::claimerName()).has_value());
        // Also while it may still be within the hour one file may take.
        reg.exec(QStringLiteral(R"(UPDATE "DocumentQueue" SET "ClaimedAt" = %1)")
                     .arg(QDateTime::currentSecsSinceEpoch() - 55 * 60));
        QVERIFY(!DocumentStore::claim(db, DocumentStore::claimerName()).has_value());
    }

    // The register locked by another instance when the text was to be stored: the reader's
    // next round reads the file again, it does not stay claimed by it.
    void aFileWhoseTextCouldNotBeStoredIsReadAgain()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        const QString path = writeText(QStringLiteral("l1.txt"), QStringLiteral("锁"));
        QCOMPARE(Records::insert(db, {QStringLiteral("L-1"), path, {}, {}, Type}), Records::Write::Done);
        Database::setBusyTimeout(100);
        const auto back = qScopeGuard([] { Database::setBusyTimeout(5000); });
        std::optional<Database> other;
        std::optional<Transaction> lock;
        int opened = 0;
        const auto lockedAtStore = [&] {
            Database opening = open(reg);
            if (++opened == 2) {
                other.emplace(open(reg));
                lock.emplace(*other);
            }
            return opening;
        };
        const QString claimer = DocumentStore::claimerName();
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 DocumentReading::readNext(lockedAtStore, m_files.path(), claimer, m_go));
        lock.reset();
        other.reset();
        QCOMPARE(readAll(reg, claimer).size(), 1);
        QCOMPARE(textRows(reg), QStringList{QStringLiteral("L-1:1:锁")});
    }

    // A reader stopped as it took a file (the program ends) gives it back untried: ended so a
    // few times, a readable file must not count as one whose reading never finished.
    void aStoppedReaderGivesItsFileBack()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        const QString path = writeText(QStringLiteral("s1.txt"), QStringLiteral("停"));
        QCOMPARE(Records::insert(db, {QStringLiteral("S-1"), path, {}, {}, Type}), Records::Write::Done);
        const std::atomic<bool> stop{true};
        QVERIFY(!DocumentReading::readNext([&reg] { return open(reg); }, m_files.path(), QStringLiteral("test/1"),
                                           stop));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Claimer" || ':' || "Tries" FROM "DocumentQueue")")),
                 QStringList{QStringLiteral(":0")});
    }

    // A helper that cannot start is no fault of the files: they wait untried, the reader
    // stops its round and says why, and once the helper is there they are read.
    void aHelperThatCannotStartLeavesTheFilesWaiting()
    {
        TestRegister reg;
        reg.addType(Type);
        RecordingMainFrame frame;
        DocumentReading::setHelperPath(m_files.filePath(QStringLiteral("no-such-helper")));
        const auto restore = qScopeGuard(
            [] { DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read")); });
        {
            Database db = open(reg);
            for (int i = 1; i <= 3; ++i)
                QCOMPARE(Records::insert(db, {QStringLiteral("H-%1").arg(i),
                                              writeText(QStringLiteral("h%1.txt").arg(i), QStringLiteral("文%1").arg(i)),
                                              {}, {}, Type}),
                         Records::Write::Done);
        }
        const auto outcome = DocumentReading::readNext([&reg] { return open(reg); }, m_files.path(),
                                                       QStringLiteral("test/1"), m_go);
        QVERIFY(outcome);
        QCOMPARE(outcome->failure, QStringLiteral("读取程序不能启动"));
        QVERIFY(outcome->givenBack);
        const QStringList untried{QStringLiteral(":waiting:0"), QStringLiteral(":waiting:0"), QStringLiteral(":waiting:0")};
        const QString rows = QStringLiteral(R"(SELECT "Claimer" || ':' || "Status" || ':' || "Tries" FROM "DocumentQueue" ORDER BY rowid)");
        QCOMPARE(reg.column(rows), untried);

        {
            DocumentWork work;
            QSignalSpy progressed(&work, &DocumentWork::progressed);
            QTRY_VERIFY_WITH_TIMEOUT(frame.hints.contains(QStringLiteral("档案文件不能读取：") + outcome->entry.file
                                                          + QStringLiteral("（读取程序不能启动）")),
                                     20000);
            QTRY_COMPARE(work.waitingCount(), 3);
            QCOMPARE(work.failedCount(), 0);
            QCOMPARE(reg.column(rows), untried);

            DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"));
            work.nudge();
            QTRY_COMPARE_WITH_TIMEOUT(work.readCount(), 3, 20000);
        }
        QCOMPARE(textRows(reg).size(), 3);

        // The tool, without a helper beside it, says so and fails instead of trying on.
        reg.exec(QStringLiteral(R"(DELETE FROM "DocumentText")"));
        reg.exec(QStringLiteral(R"(UPDATE "DocumentQueue" SET "Status" = 'waiting', "Tries" = 0)"));
        QTemporaryDir alone;
        const QString tool = alone.filePath(QStringLiteral("dossiva-db"));
        QVERIFY(QFile::copy(QStringLiteral(DOSSIVA_DB_TOOL), tool));
        QProcess run;
        run.start(tool, {QStringLiteral("read-documents"), reg.path()});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(QString::fromUtf8(run.readAllStandardError()).contains(QStringLiteral("cannot start")));
        QCOMPARE(reg.column(rows), untried);
    }

    void aFileNeverFinishedIsNotTriedForEver()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        QCOMPARE(Records::insert(db, {QStringLiteral("C-1"), QStringLiteral("x.txt"), {}, {}, Type}),
                 Records::Write::Done);
        reg.exec(QStringLiteral(R"(UPDATE "DocumentQueue" SET "Tries" = 3)"));
        QVERIFY(!DocumentStore::claim(db, QStringLiteral("test/1")).has_value());
        QCOMPARE(queueRows(reg), QStringList{QStringLiteral("C-1:failed:多次读取都没有完成，不再读取")});
    }

    void aDeletedRecordTakesItsTextAlong()
    {
        TestRegister reg;
        reg.addType(Type);
        reg.addType(QStringLiteral("合同"));
        Database db = open(reg);
        const QString text = writeText(QStringLiteral("d.txt"), QStringLiteral("正文"));
        QCOMPARE(Records::insert(db, {QStringLiteral("D-1"), text, {}, {}, Type}), Records::Write::Done);
        QCOMPARE(Records::insert(db, {QStringLiteral("D-2"), text, {}, {}, QStringLiteral("合同")}),
                 Records::Write::Done);
        QCOMPARE(readAll(reg, QStringLiteral("test/1")).size(), 2);
        QCOMPARE(textRows(reg).size(), 2);
        QCOMPARE(Repository::deleteRecord(db, Type, QStringLiteral("d-1")), 1);
        ArchiveTypes::remove(db, QStringLiteral("合同"));
        QVERIFY(textRows(reg).isEmpty());
        QVERIFY(queueRows(reg).isEmpty());
    }

    void aModifiedRecordsFileIsReadAgain()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        const QString path = writeText(QStringLiteral("m.txt"), QStringLiteral("旧的"));
        QCOMPARE(Records::insert(db, {QStringLiteral("M-1"), path, {}, {}, Type}), Records::Write::Done);
        QCOMPARE(readAll(reg, QStringLiteral("test/1")).size(), 1);
        writeText(QStringLiteral("m.txt"), QStringLiteral("新的"));
        QCOMPARE(Records::replace(db, Type, QStringLiteral("M-1"),
                                  {QStringLiteral("M-2"), path, QStringLiteral("改"), {}, Type}),
                 Records::Write::Done);
        QCOMPARE(queueRows(reg), QStringList{QStringLiteral("M-2:waiting:")});
        QVERIFY(textRows(reg).isEmpty());
        QCOMPARE(readAll(reg, QStringLiteral("test/1")).size(), 1);
        QCOMPARE(textRows(reg), QStringList{QStringLiteral("M-2:1:新的")});
        // Modified while it was being read: the text read of the old version is not stored.
        QCOMPARE(
            Records::replace(db, Type, QStringLiteral("M-2"), {QStringLiteral("M-2"), path, {}, {}, Type}),
            Records::Write::Done);
        const std::optional<DocumentStore::Entry> claimed =
            DocumentStore::claim(db, QStringLiteral("test/1"));
        QVERIFY(claimed);
        QCOMPARE(
            Records::replace(db, Type, QStringLiteral("M-2"), {QStringLiteral("M-2"), path, {}, {}, Type}),
            Records::Write::Done);
        QVERIFY(!DocumentStore::store(db, *claimed, QStringLiteral("test/1"), {{1, QStringLiteral("旧的")}}));
        QCOMPARE(queueRows(reg), QStringList{QStringLiteral("M-2:waiting:")});
        QVERIFY(textRows(reg).isEmpty());
    }

    // The program's reader: every file its account queued read in the background, the
    // progress in the status bar while there is something of its own to read.
    void theBackgroundReaderReadsWhatASaveQueued()
    {
        TestRegister reg;
        reg.addType(Type);
        QMainWindow window;
        DocumentWork work(&window);
        QVERIFY(work.progressBar());
        QSignalSpy progressed(&work, &DocumentWork::progressed);
        {
            Database db = open(reg);
            QCOMPARE(insertAs(otherAccount(), db,
                              {QStringLiteral("W-0"),
                               writeText(QStringLiteral("w0.txt"), QStringLiteral("别人的")),
                               {},
                               {},
                               Type}),
                     Records::Write::Done);
            for (int i = 1; i <= 2; ++i)
                QCOMPARE(Records::insert(
                             db, {QStringLiteral("W-%1").arg(i),
                                  writeText(QStringLiteral("w%1.txt").arg(i), QStringLiteral("文%1").arg(i)),
                                  {},
                                  {},
                                  Type}),
                         Records::Write::Done);
        }
        QTRY_COMPARE_WITH_TIMEOUT(work.readCount(), 2, 20000);
        QTRY_COMPARE(work.waitingCount(), 0);
        QVERIFY(progressed.count() >= 2);
        QVERIFY(!work.progressBar()->isVisible());
        QCOMPARE(textRows(reg), QStringList({QStringLiteral("W-1:1:文1"), QStringLiteral("W-2:1:文2")}));
        QCOMPARE(reg.column(QStringLiteral(
                     R"(SELECT "Claimer" || "Status" FROM "DocumentQueue" WHERE "Record" = 'W-0')")),
                 QStringList{QStringLiteral("waiting")});
    }

    // The program's reader after a restore: the register at the path is the next login's, and
    // the file waiting in it is left alone.
    void theBackgroundReaderLeavesARestoredRegisterAlone()
    {
        TestRegister reg;
        reg.addType(Type);
        const QString connect = ConnectString::make(reg.databasePassword());
        const AuditContext who{QStringLiteral("admin"), QStringLiteral("pc-1")};
        QTemporaryDir folder;
        RegisterBackup::Result backup;
        {
            // The backup holds a file waiting; the register, once it is deleted, none.
            Database db = open(reg);
            QCOMPARE(Records::insert(db, {QStringLiteral("X-1"), writeText(QStringLiteral("x.txt"), QStringLiteral("恢复")), {}, {}, Type}),
                     Records::Write::Done);
            backup = RegisterBackup::backup(reg.path(), connect, folder.path(), RegisterBackup::NameKind::Backup,
                                            QDateTime::currentDateTime(), who);
            QVERIFY(backup.ok());
            QCOMPARE(Repository::deleteRecord(db, Type, QStringLiteral("X-1")), 1);
        }
        forgetRegister();
        openRegister(); // the login's open
        DocumentWork work;
        QSignalSpy progressed(&work, &DocumentWork::progressed);
        QTRY_VERIFY(progressed.count() >= 1);
        QVERIFY(RegisterBackup::restore(backup.path, reg.path(), connect, QDateTime::currentDateTime(), who).ok());
        const int before = int(progressed.count());
        work.nudge();
        QTRY_VERIFY(progressed.count() > before);
        QCOMPARE(work.waitingCount(), 0);
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Status" || ':' || "Tries" FROM "DocumentQueue")")),
                 QStringList{QStringLiteral("waiting:0")});
        forgetRegister();
    }

    // While a file is being read the bar says how far the round is, and a save goes through
    // at once: the reader holds no lock while it reads.
    void aSaveNeverWaitsForTheReader()
    {
        TestRegister reg;
        reg.addType(Type);
        // A helper that reads until the test lets it finish.
        const QString flag = m_files.filePath(QStringLiteral("go"));
        const auto restore = useHelper(QStringLiteral("slow-helper"),
                                       QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\nprintf 'page 1 "
                                                      "3\\n%2'\necho done\n")
                                           .arg(flag, QStringLiteral("慢")));

        QMainWindow window;
        DocumentWork work(&window);
        Database db = open(reg);
        QCOMPARE(Records::insert(db, {QStringLiteral("S-1"), QStringLiteral("slow.txt"), {}, {}, Type}),
                 Records::Write::Done);
        // The round starts on the reader's thread: on a machine busy with other tests that
        // can take longer than the usual few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!work.progressBar()->isHidden(), 20000);
        QCOMPARE(work.progressBar()->text(), QStringLiteral("读取档案文件 0/1"));
        QTRY_COMPARE(reg.column(QStringLiteral(R"(SELECT "Claimer" <> '' FROM "DocumentQueue")")),
                     QStringList{QStringLiteral("1")});
        // Saved while the first file is being read (the reading ends only after it): a save
        // that waited for the reader would never come back, or come back refused as busy.
        QCOMPARE(Records::insert(db, {QStringLiteral("S-2"), QStringLiteral("slow.txt"), {}, {}, Type}),
                 Records::Write::Done);
        QFile(flag).open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(work.readCount(), 2, 20000);
        QTRY_VERIFY(work.progressBar()->isHidden());
        QCOMPARE(textRows(reg), QStringList({QStringLiteral("S-1:1:慢"), QStringLiteral("S-2:1:慢")}));
    }

    // After a login to another register the reader leaves the one left behind at once, the
    // file in hand given back there, and reads the new one's; the bar counts the new one's.
    void theReaderLeavesTheRegisterLeftBehind()
    {
        // The file of the register left behind is read until the test's end.
        const auto restore = useHelper(QStringLiteral("left-helper"),
                                       QStringLiteral("case \"$1\" in *left.txt) while :; do sleep 0.05; done;; esac\n"
                                                      "printf 'page 1 3\\n%1'\necho done\n")
                                           .arg(QStringLiteral("新")));

        TestRegister before;
        before.addType(Type);
        QMainWindow window;
        DocumentWork work(&window);
        {
            Database db = open(before);
            QCOMPARE(Records::insert(db, {QStringLiteral("L-1"), QStringLiteral("left.txt"), {}, {}, Type}),
                     Records::Write::Done);
            QCOMPARE(Records::insert(db, {QStringLiteral("L-2"), QStringLiteral("left.txt"), {}, {}, Type}),
                     Records::Write::Done);
        }
        QTRY_COMPARE_WITH_TIMEOUT(before.column(QStringLiteral(R"(SELECT "Claimer" <> '' FROM "DocumentQueue" ORDER BY rowid)")),
                                  QStringList({QStringLiteral("1"), QStringLiteral("0")}), 20000);

        TestRegister after; // the register in use from now on
        after.addType(Type);
        {
            Database db = open(after);
            QCOMPARE(Records::insert(db, {QStringLiteral("N-1"), QStringLiteral("new.txt"), {}, {}, Type}),
                     Records::Write::Done);
        }
        work.nudge(); // as the login to it does
        QTRY_COMPARE_WITH_TIMEOUT(textRows(after), QStringList{QStringLiteral("N-1:1:新")}, 20000);
        QTRY_VERIFY(work.progressBar()->isHidden());
        QCOMPARE(work.waitingCount(), 0);
        QCOMPARE(before.column(QStringLiteral(
                     R"(SELECT "Record" || ':' || "Status" || ':' || "Claimer" FROM "DocumentQueue" ORDER BY rowid)")),
                 QStringList({QStringLiteral("L-1:waiting:"), QStringLiteral("L-2:waiting:")}));
        QVERIFY(textRows(before).isEmpty());
    }

    void theToolReadsAndSearches()
    {
        TestRegister reg;
        reg.addType(Type);
        Database db = open(reg);
        QCOMPARE(Records::insert(db, {QStringLiteral("T-1"),
                                      writeText(QStringLiteral("t.txt"), QStringLiteral("档案馆的合同")),
                                      {},
                                      {},
                                      Type}),
                 Records::Write::Done);
        QCOMPARE(Records::insert(db, {QStringLiteral("T-2"),
                                      m_files.filePath(QStringLiteral("missing.txt")),
                                      QStringLiteral("银行"),
                                      {},
                                      Type}),
                 Records::Write::Done);
        const QString others = writeText(QStringLiteral("others.txt"), QStringLiteral("别人的"));
        QCOMPARE(insertAs(otherComputer(), db, {QStringLiteral("T-3"), others, {}, {}, Type}),
                 Records::Write::Done);
        const auto run = [](const QStringList &arguments, int &code) {
            QProcess tool;
            tool.start(QStringLiteral(DOSSIVA_DB_TOOL), arguments);
            tool.waitForFinished(60000);
            code = tool.exitCode();
            return QString::fromUtf8(tool.readAllStandardOutput());
        };
        int code = -1;
        const QString progress = run({QStringLiteral("read-documents"), reg.path()}, code);
        QCOMPARE(code, 0);
        QVERIFY2(progress.contains(QStringLiteral("read ") + m_files.filePath(QStringLiteral("t.txt"))),
                 qPrintable(progress));
        QVERIFY2(progress.contains(QStringLiteral("cannot read ") +
                                   m_files.filePath(QStringLiteral("missing.txt")) +
                                   QStringLiteral(": 文件没有找到")),
                 qPrintable(progress));
        // A save of another computer: left to its reader, unless asked for all.
        QVERIFY2(!progress.contains(others), qPrintable(progress));
        QVERIFY2(
            progress.contains(QStringLiteral("1 files wait for the account or computer that queued them")),
            qPrintable(progress));
        run({QStringLiteral("search"), reg.path(), QStringLiteral("x"), QStringLiteral("--all")}, code);
        QCOMPARE(code, 2);
        const QString all =
            run({QStringLiteral("read-documents"), reg.path(), QStringLiteral("--all")}, code);
        QCOMPARE(code, 0);
        QVERIFY2(all.contains(QStringLiteral("[2/2] read ") + others), qPrintable(all));
        QCOMPARE(textRows(reg).filter(QStringLiteral("T-3")), QStringList{QStringLiteral("T-3:1:别人的")});
        // The files' names are searched too, and a temporary folder's six random letters may
        // spell a short query ("dag" did): the queries here are longer than that.
        QCOMPARE(run({QStringLiteral("search"), reg.path(), QStringLiteral("DangAnGuan"),
                      QStringLiteral("--documents")},
                     code),
                 QStringLiteral("公文\tT-1\n"));
        QCOMPARE(run({QStringLiteral("search"), reg.path(), QStringLiteral("DangAnGuan")}, code), QString());
        QCOMPARE(run({QStringLiteral("search"), reg.path(), QStringLiteral("YinXing")}, code),
                 QStringLiteral("公文\tT-2\n"));
    }
};

DOSSIVA_TEST(TestQueue)
#include "test_queue.moc"
