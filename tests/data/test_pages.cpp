/*
 * Checks the page format of register files and the conversion of earlier registers from 1 KB pages
 * to 4 KB ones. A test makes a register, often in the Earlier shape, fills it and converts it,
 * either in this process through Upgrade::convert or by running the database tool, then compares
 * what it holds and who may open it with the state before. The sqlcipher tool serves as a second
 * reader and writer of the same pages, and published vectors check the page cipher by itself.
 * Other tests make creation or conversion fail and look at what is left on disk. Cases that need a
 * mount, another group or the superuser are skipped where these are not to be had.
 */
#include "TestSupport.h"

#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/PageCipher.h"
#include "data/RegisterChanges.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "data/DocumentIndex.h"
#include "data/TextIndex.h"
#include "data/Upgrade.h"
#include "data/UserTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = DatabaseError::Kind;

namespace {

const QString Connect = ConnectString::make(QStringLiteral("kqzpwvtrxmb"));

// The sqlcipher tool reading one value with the password and a page size.
QString toolReads(const QString &path, int pageSize, const QString &sql)
{
    // Errors go to the tool's error output, which is not looked at, so a file it cannot decrypt
    // gives an empty string. Tests rely on that to show that a page size does not fit.
    QProcess tool;
    tool.start(QStringLiteral("sqlcipher"), {path});
    // The statement is filled in last, so that a percent sign followed by a digit in it is not
    // taken for a place to fill.
    tool.write(QStringLiteral("PRAGMA key='kqzpwvtrxmb';\nPRAGMA cipher_page_size = %1;\n%2\n")
                   .arg(pageSize)
                   .arg(sql)
                   .toUtf8());
    // The end of its input is what makes the tool finish; without it the wait would run to its
    // limit.
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs the conversion as a user would, in a process of its own, and gives its exit code, 0 for
// success. The configuration folder is set to one of the test's, so that the settings of the
// account running the tests have no part in the result.
int convert(const QString &path, const QString &configHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(DOSSIVA_DB_TOOL), {QStringLiteral("convert"), path});
    process.waitForFinished(60000);
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    return process.exitCode();
}

// Everything a register holds, by table, in the order it gives the rows.
QString contents(const QString &path)
{
    Database db = Database::open(path, Connect);
    QStringList lines;
    // No statement has an ORDER BY, so a conversion that shuffled the rows would show in the text.
    // The trail is taken by its number of rows and highest rowid, not by what each row says.
    for (const QString &sql :
         {QStringLiteral(R"(SELECT "Name" FROM "Catalog")"),
          QStringLiteral(R"(SELECT "档案号" || '|' || "文件名" || '|' || "文件说明" || '|' || "参考说明" || '|' || "Name" FROM "Detail")"),
          QStringLiteral(R"(SELECT "公司名称" || '|' || "负责人" FROM "Config")"),
          QStringLiteral(R"(SELECT "UID" || '|' || "PWD" || '|' || "权限" FROM "User")"),
          QStringLiteral(R"(SELECT count(*) || '|' || max(rowid) FROM "Audit")"),
          QStringLiteral(R"(SELECT "Record" || '|' || "Page" || '|' || "Text" FROM "DocumentText")"),
          QStringLiteral(R"(SELECT "Record" || '|' || "File" || '|' || "Status" FROM "DocumentQueue")")}) {
        Statement statement = db.prepare(sql);
        while (statement.next())
            lines << statement.text(0);
        // Marks the end of a table, so that a row moved from the end of one to the start of the
        // next changes the text.
        lines << QStringLiteral("--");
    }
    // The whole tree, and a search: by the Like before the conversion, by the index after.
    for (const Repository::Search &search :
         {Repository::Search{}, Repository::Search{QStringLiteral("说明 1"), Repository::searchableFields()}})
        for (const Repository::TypeRecords &type : Repository::readTree(db, search))
            lines << type.type + QLatin1Char(':') + type.records.join(QLatin1Char(','));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class PagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newRegistersHave4KbPages()
    {
        TestRegister reg;
        QCOMPARE(Database::open(reg.path(), Connect).pageSize(), 4096);
        QCOMPARE(QFileInfo(reg.path()).size() % 4096, 0);
        QCOMPARE(toolReads(reg.path(), 4096, QStringLiteral(R"(SELECT "UID", "权限" FROM "User";)")),
                 QStringLiteral("admin|超级权限"));
        // The same file read with the other page size gives nothing, which shows that the reading
        // above depends on the pages being 4 KB.
        QCOMPARE(toolReads(reg.path(), 1024, QStringLiteral(R"(SELECT "UID", "权限" FROM "User";)")), QString());
    }

    // Registers of 1 KB pages open as before, also those whose length is a multiple of 4 KB.
    void earlierRegistersKeepOpening()
    {
        TestRegister reg(TestRegister::Shape::Earlier);
        reg.addType(QStringLiteral("T"));
        QCOMPARE(toolReads(reg.path(), 1024, QStringLiteral(R"(SELECT "UID", "权限" FROM "User";)")),
                 QStringLiteral("admin|超级权限"));
        // The first stands for a length that is a multiple of 4096, the second for one that is
        // not. The loop ends once both were seen, and the check after it fails if 60 records did
        // not bring both about.
        bool both[2] = {false, false};
        for (int i = 0; i < 60 && !(both[0] && both[1]); ++i) {
            // With 300 letters in a name at most three records fit in a page of 1 KB, so the file
            // soon grows page by page, and one length in four is a multiple of 4096.
            reg.addRecord(QStringLiteral("T"), QStringLiteral("N-%1").arg(i), QString(300, QLatin1Char('x')));
            Database db = Database::open(reg.path(), Connect);
            QCOMPARE(db.pageSize(), 1024);
            // An earlier register has no table for the count of writes; reading the count then
            // gives -1 instead of failing.
            QVERIFY(!db.hasTable(Schema::Revision));
            QCOMPARE(RegisterChanges::read(db), -1);
            QCOMPARE(Repository::readTree(db).value(0).records.size(), i + 1);
            both[QFileInfo(reg.path()).size() % 4096 == 0 ? 0 : 1] = true;
        }
        QVERIFY(both[0] && both[1]);
        // Wrong passwords stay wrong whatever the page size.
        try {
            Database::open(reg.path(), ConnectString::make(QStringLiteral("other")));
            QFAIL("opened with a wrong password");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::WrongPassword);
        }
    }

    // The conversion keeps every row in its order and the file's permissions; the tree reads
    // the same.
    void conversionKeepsEverything()
    {
        TestRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")},
                          {QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("只能添加")}},
                         TestRegister::Shape::Earlier);
        // Neither the types nor the records are entered in sorted order: the first record is R-29
        // and the last R-0, so numbers fall while rowids rise. A copy that sorted either of them
        // would not give the same contents.
        for (const char *type : {"乙", "Alpha", "甲"})
            reg.addType(QString::fromUtf8(type));
        for (int i = 0; i < 30; ++i)
            reg.addRecord(QStringList{"乙", "Alpha", "甲"}[i % 3], QStringLiteral("R-%1").arg(29 - i),
                          QStringLiteral("f%1.doc").arg(i), QStringLiteral("说明 %1").arg(i), QStringLiteral("n"));
        // R-20 and R-3 were the tenth and the twenty-seventh record entered, so the copy also has
        // to cope with gaps among the rowids.
        reg.exec(QStringLiteral(R"(DELETE FROM "Detail" WHERE "档案号" IN ('R-20', 'R-3'))"));
        reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = '某公司', "负责人" = '张三')"));
        // The trail, a document's text and a file waiting to be read go along.
        {
            Database db = Database::open(reg.path(), Connect);
            QCOMPARE(Records::insert(db, {QStringLiteral("R-99"), QStringLiteral("a.txt"), {}, {}, QStringLiteral("甲")}),
                     Records::Write::Done);
        }
        // Belongs to R-5, one of the records left after the deletion, and is the one page of text
        // that the search after the conversion has to find.
        reg.exec(QStringLiteral(R"(INSERT INTO "DocumentText" VALUES ('R-5', 1, '第一页的文字'))"));
        // Group write is not among the rights a new file usually gets, so a converted file that
        // merely had the defaults would fail the comparison below.
        QFile::setPermissions(reg.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        const QString before = contents(reg.path());
        const QFile::Permissions mode = QFile::permissions(reg.path());

        QCOMPARE(convert(reg.path(), reg.folder() + QStringLiteral("/config")), 0);
        QCOMPARE(contents(reg.path()), before);
        Database db = Database::open(reg.path(), Connect);
        QCOMPARE(db.pageSize(), 4096);
        // The four, the trail, the documents' two, the count of writes, the three indexes.
        QCOMPARE(db.tableNames().size(), 11);
        QVERIFY(TextIndex::present(db));
        // The documents' index made anew: the page is found through it.
        QVERIFY(DocumentIndex::present(db));
        // The searched text is a piece from the middle of the page's text, not its start. The
        // result is optional, so the check below asks first whether the index gave an answer at
        // all.
        const std::optional<std::vector<qint64>> pages = DocumentIndex::candidates(db, QStringLiteral("一页的"));
        QVERIFY(pages && pages->size() == 1);
        // The count of writes, which an earlier register does not have, is there after the
        // conversion and already above zero.
        QVERIFY(RegisterChanges::read(db) > 0);
        QCOMPARE(QFile::permissions(reg.path()), mode);
        // The name of the working file beside the register; one left over would mean that the
        // conversion did not clear up after itself.
        QVERIFY(!QFile::exists(reg.path() + QStringLiteral(".converting")));
        // Once more changes nothing either.
        db.close();
        // A register that already has 4 KB pages is no error: the tool still ends with 0.
        QCOMPARE(convert(reg.path(), reg.folder() + QStringLiteral("/config")), 0);
        QCOMPARE(contents(reg.path()), before);
    }

    // The page cipher against published answers: HMAC-SHA1 (RFC 2202, its message in two
    // parts, also from a kept key and after another key) and AES-256-CBC (NIST SP 800-38A),
    // both ways in turn on one thread.
    void thePageCipherGivesTheStandardBytes()
    {
        const QByteArray jefe = "Jefe";
        const QByteArray other(20, '\x0b');
        const QByteArray message = "what do ya want for nothing?";
        const QByteArray expected = QByteArray::fromHex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
        // Passes the 28 bytes of the message as parts of 10 and 18. A refusal comes back as an
        // empty array, which equals none of the expected values.
        const auto mac = [&](const QByteArray &key) {
            QByteArray out(20, '\0');
            const auto *bytes = reinterpret_cast<const unsigned char *>(message.constData());
            if (!PageCipher::mac(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()), bytes, 10,
                                 bytes + 10, int(message.size()) - 10, reinterpret_cast<unsigned char *>(out.data())))
                return QByteArray();
            return out;
        };
        QCOMPARE(mac(jefe).toHex(), expected.toHex());
        QCOMPARE(mac(jefe).toHex(), expected.toHex());
        QVERIFY(mac(other) != expected);
        // The first key once more after another one: a state still set up for the other key would
        // give a different result here.
        QCOMPARE(mac(jefe).toHex(), expected.toHex());

        // A key of 32 bytes, a first vector of 16 and a text of 64, which makes four blocks: the
        // chaining from one block to the next is checked as well as the first block.
        const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        const QByteArray cipher = QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                                      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
        const auto crypt = [&](bool encrypt, const QByteArray &in) {
            QByteArray out(in.size(), '\0');
            if (!PageCipher::crypt(encrypt, reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData()),
                                   reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()),
                                   reinterpret_cast<unsigned char *>(out.data())))
                return QByteArray();
            return out;
        };
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(crypt(true, plain).toHex(), cipher.toHex());
            QCOMPARE(crypt(false, cipher).toHex(), plain.toHex());
        }
        // 20 bytes are not a whole number of 16-byte blocks. The cipher has to refuse them, since
        // pages are encrypted without padding and the output has the length of the input.
        QVERIFY(crypt(true, plain.left(20)).isEmpty());
    }

    // With the engine's crypto using our page cipher, the pages stay the engine's own: what
    // we write the sqlcipher tool reads, and what the tool writes opens and reads here.
    void pagesReadAlikeWithTheEnginesOwnCrypto()
    {
        // Checked before anything is written: were our cipher not in place, the rest would say
        // nothing about it.
        QVERIFY(PageCipher::install());
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        // Each name is one character repeated, a different one for each record, so a page
        // decrypted wrongly or put in another's place shows. At three bytes a character a name
        // takes 1500 bytes, and the 40 of them spread over many pages.
        for (int i = 0; i < 40; ++i)
            reg.addRecord(QStringLiteral("T"), QStringLiteral("N-%1").arg(i), QString(500, QChar(0x6863 + i)));
        // 40 names of 500 characters give 20000; length() counts characters, not bytes.
        QCOMPARE(toolReads(reg.path(), 4096, QStringLiteral(R"(SELECT count(*), sum(length("文件名")) FROM "Detail";)")),
                 QStringLiteral("40|20000"));
        QProcess tool;
        tool.start(QStringLiteral("sqlcipher"), {reg.path()});
        // The key and the page size have to come before the first statement that reads the file.
        // Rowids start at 1 and the record numbers at 0, so row 8 is N-7, the record read back
        // below.
        tool.write("PRAGMA key='kqzpwvtrxmb';\nPRAGMA cipher_page_size = 4096;\n"
                   "UPDATE \"Config\" SET \"负责人\" = 'tool';\n"
                   "UPDATE \"Detail\" SET \"参考说明\" = substr(\"文件名\", 1, 300) WHERE rowid = 8;\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(tool.readAllStandardError()), QString());
        QCOMPARE(tool.exitCode(), 0);
        Database db = Database::open(reg.path(), Connect);
        // Reads both changes in one row: the name from "Config" by the inner SELECT and the 300
        // characters the tool cut from N-7's file name.
        Statement statement = db.prepare(
            QStringLiteral(R"(SELECT (SELECT "负责人" FROM "Config"), "参考说明" FROM "Detail" WHERE "档案号" = 'N-7')"));
        QVERIFY(statement.next());
        QCOMPARE(statement.text(0), QStringLiteral("tool"));
        QCOMPARE(statement.text(1), QString(300, QChar(0x6863 + 7)));
    }

    // An instance that kept the old file open cannot write to it once it was replaced: its
    // write fails instead of going where nobody reads it.
    void aWriteToTheReplacedFileFails()
    {
        TestRegister reg(TestRegister::Shape::Earlier);
        // An open descriptor keeps a replaced file alive on Unix although its name now leads to
        // another. Without a look at the path, the insert below would succeed in a file that no
        // longer has a name.
        Database stale = Database::open(reg.path(), Connect);
        QCOMPARE(convert(reg.path(), reg.folder() + QStringLiteral("/config")), 0);
        // It does not matter whether beginning, writing or committing notices the change; what
        // counts is that one of them throws, and with this kind.
        try {
            Transaction transaction(stale);
            stale.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {QStringLiteral("lost")}).exec();
            transaction.commit();
            QFAIL("a write to the replaced file went through");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::Replaced);
        }
        // Reads the file now at the path, so it also rules out that the row reached the new file
        // in spite of the error.
        QVERIFY(!contents(reg.path()).contains(QLatin1String("lost")));
    }

    // Through a link the file it names is converted and the link stays: a way to the register
    // that goes round the link reaches the converted file too, never the earlier one.
    void conversionThroughALinkConvertsTheFile()
    {
        TestRegister reg(TestRegister::Shape::Earlier);
        reg.addType(QStringLiteral("合同"));
        const QString before = contents(reg.path());
        QVERIFY(QDir(reg.folder()).mkdir(QStringLiteral("elsewhere")));
        const QString link = reg.folder() + QStringLiteral("/elsewhere/File.Mdb");
        QVERIFY(QFile::link(reg.path(), link));

        // A new file renamed onto the link's own path would take the place of the link and leave
        // the register it names as it was, so the link has to be followed first.
        Upgrade::convert(link, reg.databasePassword());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Database::open(reg.path(), Connect).pageSize(), 4096);
        QCOMPARE(contents(reg.path()), before);
        // The folder of the link holds the link and nothing else: no working file was left on that
        // side either.
        QCOMPARE(QDir(reg.folder() + QStringLiteral("/elsewhere")).entryList(QDir::System | QDir::Files),
                 QStringList{QStringLiteral("File.Mdb")});
    }

    // A file the conversion cannot read is left as it was.
    void aConversionThatFailsLeavesTheFile()
    {
        TestRegister reg(TestRegister::Shape::Earlier);
        QFile file(reg.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QTemporaryDir config;
        QVERIFY(QDir().mkpath(config.path() + QStringLiteral("/Dossiva")));
        QFile settings(config.path() + QStringLiteral("/Dossiva/dossiva.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The tool reads its settings below the configuration folder it is given. A wrong password
        // there makes it fail when it opens the register, before there is anything to copy.
        settings.write("[Data]\nDatabasePassword=wrong\n");
        settings.close();
        QCOMPARE(convert(reg.path(), config.path()), 1);
        // Opened again by its path, so if the conversion had put another file there, that one
        // would be read and compared.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QVERIFY(!QFile::exists(reg.path() + QStringLiteral(".converting")));
    }

    // A register that cannot be made leaves nothing behind, so that the next try starts
    // afresh; a file that was there first stays as it was.
    void aRegisterNotMadeLeavesNoFile_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("no database password") << QStringLiteral("password");
        // The small file system of 40 KB has room for ten pages of 4 KB, so the register fails
        // while it is being written and not before.
        QTest::newRow("a medium without room") << QStringLiteral("full");
        QTest::newRow("a file already there") << QStringLiteral("there");
    }

    void aRegisterNotMadeLeavesNoFile()
    {
        QFETCH(QString, cause);
        QTemporaryDir folder;
        if (cause == QLatin1String("full") && !mountOn(folder.path(), QStringLiteral("size=40k")))
            QSKIP("no small file system can be mounted here");
        // Declared after the folder and so run before it is removed: a folder with something
        // mounted on it could not be deleted.
        const auto unmount = qScopeGuard([&] {
            if (cause == QLatin1String("full"))
                QProcess::execute(QStringLiteral("umount"), {folder.path()});
        });
        const QString path = folder.filePath(QStringLiteral("File.Mdb"));
        if (cause == QLatin1String("there")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone's");
        }
        // Stays empty if nothing is thrown, which fails the check below. The kind itself is
        // compared just for the file already there; the other two causes may give any.
        std::optional<Kind> kind;
        try {
            Schema::createRegister(path, cause == QLatin1String("password") ? QString() : QStringLiteral("kqzpwvtrxmb"),
                                   QStringLiteral("admin"), QStringLiteral("x"));
        } catch (const DatabaseError &error) {
            kind = error.kind();
        }
        QVERIFY(kind);
        // Lists the whole folder instead of asking for the one path, so a journal left beside the
        // register counts as well.
        const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        if (cause == QLatin1String("there")) {
            QCOMPARE(*kind, Kind::Duplicate);
            QCOMPARE(left, QStringList{QStringLiteral("File.Mdb")});
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("someone's"));
        } else {
            QCOMPARE(left, QStringList());
        }
    }
    void conversionKeepsWhoMayOpenTheFile_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("otherGroup");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("its owner's alone") << 0600u << false << false;
        QTest::newRow("shared through a group") << 0660u << true << false;
        QTest::newRow("readable by all") << 0644u << true << false;
        QTest::newRow("of another owner") << 0660u << true << true;
    }

    // The converted file is open to whom the earlier one was: its mode, its group and (where
    // the converting account may give it) its owner.
    void conversionKeepsWhoMayOpenTheFile()
    {
        QFETCH(uint, mode);
        QFETCH(bool, otherGroup);
        QFETCH(bool, otherOwner);
        if (otherOwner && ::geteuid() != 0)
            QSKIP("only the superuser gives a file to another owner");
        gid_t group = ::getegid();
        if (otherGroup) {
            // A group of this account's other than its own, or for the superuser any.
            std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
            ::getgroups(int(groups.size()), groups.data());
            for (gid_t candidate : groups)
                if (candidate != group)
                    group = candidate;
            // The superuser may give a file to any group, so the number will do even where no
            // group of that name is set up.
            if (group == ::getegid() && ::geteuid() == 0)
                group = ::getgrnam("nogroup") ? ::getgrnam("nogroup")->gr_gid : gid_t(65534);
            if (group == ::getegid())
                QSKIP("this account belongs to no second group");
        }
        const uid_t owner = otherOwner ? uid_t(65534) : ::geteuid();

        TestRegister reg(TestRegister::Shape::Earlier);
        const QByteArray path = QFile::encodeName(reg.path());
        // An owner may pass a file to another group he belongs to, so the cases that keep the
        // owner do not need the superuser.
        QCOMPARE(::chown(path.constData(), owner, group), 0);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        Upgrade::convert(reg.path(), reg.databasePassword());
        // Shows that the conversion took place. Without this the checks of mode, group and owner
        // would also pass on a file nobody had touched.
        QCOMPARE(Database::open(reg.path(), Connect).pageSize(), 4096);
        struct stat status {};
        QCOMPARE(::stat(path.constData(), &status), 0);
        // The mask keeps the permission bits and drops the file type that st_mode also carries.
        QCOMPARE(uint(status.st_mode & 07777), mode);
        QCOMPARE(status.st_gid, group);
        QCOMPARE(status.st_uid, owner);
    }
    // A converting account that may not give the file its group gives the group's rights to
    // no other group: the earlier file's group had them, the account's own group did not.
    void aConversionGivesNoOtherGroupTheGroupsRights()
    {
        if (::geteuid() != 0)
            QSKIP("the superuser sets up a file of a group its owner is not in");
        const uid_t nobody = 65534;
        const gid_t nogroup = 65534;
        // Any group will do that the converting account is not in; the number stands in where the
        // system has no group of that name.
        const gid_t foreign = ::getgrnam("backup") ? ::getgrnam("backup")->gr_gid : gid_t(34);
        TestRegister reg(TestRegister::Shape::Earlier);
        const QByteArray path = QFile::encodeName(reg.path());
        // The conversion makes its new file beside the register, so the account that runs it has
        // to be able to write in the folder, not just in the file.
        QCOMPARE(::chown(QFile::encodeName(reg.folder()).constData(), nobody, nogroup), 0);
        QCOMPARE(::chown(path.constData(), nobody, foreign), 0);
        QCOMPARE(::chmod(path.constData(), 0660), 0);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), reg.folder() + QStringLiteral("/config"));
        process.setProcessEnvironment(environment);
        // Runs in the child between fork and exec. The user is changed last, since after that the
        // process may no longer change its groups, and the extra groups are emptied so that none
        // of the superuser's stay with it. _exit leaves without running the exit handlers copied
        // from the parent, and 99 tells this failure from the tool's own codes.
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        process.start(QStringLiteral(DOSSIVA_DB_TOOL), {QStringLiteral("convert"), reg.path()});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

        struct stat status {};
        QCOMPARE(::stat(path.constData(), &status), 0);
        QCOMPARE(status.st_uid, nobody);
        QCOMPARE(status.st_gid, nogroup);
        // 0660 turns into 0600: the file ends up in the account's own group, which had no rights
        // to the earlier one, so the group's bits go and the owner's stay.
        QCOMPARE(uint(status.st_mode & 07777), 0600u);
        QCOMPARE(Database::open(reg.path(), Connect).pageSize(), 4096);
    }
};

DOSSIVA_TEST(PagesTest)
#include "test_pages.moc"
