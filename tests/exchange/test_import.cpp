/*
 * Takes records from a parsed sheet into a register and out again. An import runs in fixed steps:
 * the sheet is read, its header is matched to the register's fields, a plan sorts the rows into
 * accepted and refused against what the register holds, and only then is the plan written. The
 * tests check each step, that a failed or cancelled write leaves nothing behind, and that exported
 * files come back unchanged. Each test sets up a TestRegister first; openRegister takes no
 * argument and opens the register so prepared. The last test runs the same work through the
 * command-line tool.
 */
#include "ExchangeFixture.h"
#include "TestSupport.h"

#include "accounts/Password.h"
#include "app/AppState.h"
#include "app/Register.h"
#include "data/ConfigTable.h"
#include "data/ConnectString.h"
#include "exchange/CsvFile.h"
#include "exchange/Export.h"
#include "exchange/ImportRun.h"
#include "exchange/SourceFile.h"
#include "exchange/XlsxFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ExchangeFixture;

namespace {

Sheet csv(const QByteArray &text)
{
    return CsvFile::parse(text, QStringLiteral("t"));
}

// The plan knows the register only as it was at this moment. Records added afterwards are not in
// it and come to light when the plan is written.
ImportPlan::Plan planFor(const Sheet &sheet, const ImportPlan::Mapping &mapping)
{
    Database db = openRegister();
    return ImportPlan::make(sheet, mapping, BulkImport::readExisting(db));
}

// Writes the records of a default selection, which is the whole register. The date is fixed so
// that two exports of equal registers can be equal byte for byte.
QString exported(Export::Format format, const QString &folder, const QString &name)
{
    Database db = openRegister();
    const QString path = QDir(folder).filePath(name);
    Export::writeFile(path, QString(), format, Export::records(db, {}), Export::companyName(db), QDate(2026, 12, 22));
    return path;
}

// Goes the whole way from file to register, and expects that no row is refused.
void import(const QString &path, bool createTypes)
{
    const SourceFile::Inspection inspection = SourceFile::inspect(path);
    const Sheet sheet = SourceFile::read(path, inspection, {});
    ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
    // Has to be set before the plan is made, because it decides whether a row with an unknown type
    // is accepted.
    mapping.createTypes = createTypes;
    Database db = openRegister();
    const ImportPlan::Plan plan = ImportPlan::make(sheet, mapping, BulkImport::readExisting(db));
    // In a helper a failing QVERIFY returns only from the helper. The test is marked as failed and
    // nothing is written, but the caller carries on with its next line.
    QVERIFY(plan.refused.isEmpty());
    ImportRun::writeRows(db, sheet, mapping, plan);
}

// Whether the operator gets in with the password: the file's stored hash verifies it, a
// server lets the operator's role log in.
bool logsIn(const TestRegister &reg, const UserRow &user, const QString &password)
{
    if (!reg.onServer())
        return VerifyPassword(password, user.storedPassword);
    try {
        Database::open(reg.path(), ConnectString::make(user.uid, password));
        return true;
    } catch (const DatabaseError &error) {
        // A wrong password is an answer the tests expect. Other errors also count as not getting
        // in, but are logged, so that a server out of reach is not mistaken for a refused
        // password.
        if (error.kind() != DatabaseError::Kind::WrongPassword)
            qWarning("%s", qPrintable(error.detail()));
        return false;
    }
}

} // namespace

// Planning an import against the register, writing it all or nothing, and the round trip.
class TestImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theMappingIsGuessedFromTheHeader()
    {
        const ImportPlan::Mapping ours = ImportPlan::guess({"档案类型", "档案号", "文件名", "文件说明", "参考说明"});
        // The array is in the order type, number, file name, description, notes, and holds the
        // sheet's column for each field, counted from 0.
        QCOMPARE(ours.column, (std::array<int, 5>{0, 1, 2, 3, 4}));
        // Other people's headings are matched by synonyms after trimming: 备注 in column 0 gives the
        // notes, and 档案名称 is taken as the number, not the file name. 其它 matches nothing, and the
        // file name has no column, hence -1.
        const ImportPlan::Mapping theirs = ImportPlan::guess({" 备注 ", "档案名称", "类别", "其它", "说明"});
        QCOMPARE(theirs.column, (std::array<int, 5>{2, 1, -1, 4, 0}));
        const ImportPlan::Mapping none = ImportPlan::guess({"甲", "乙"});
        QCOMPARE(none.column, (std::array<int, 5>{-1, -1, -1, -1, -1}));
    }

    // Each row breaks a single rule, so the reason expected is not a matter of which check runs
    // first.
    void everyRefusedRowIsListedWithItsReason_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("reason");
        // The number consists of blanks only, which counts as empty.
        QTest::newRow("empty number") << QByteArray("文书,  ,,,") << "档案号为空";
        QTest::newRow("apostrophe") << QByteArray("文书,N1,it's,,") << "文件名含有特殊字符<'>";
        // The register holds OLD-1. Numbers that differ only in case are the same number.
        QTest::newRow("number exists in another case") << QByteArray("文书,old-1,,,") << "档案号已存在于档案仓库中";
        QTest::newRow("unknown type") << QByteArray("没有,N2,,,") << "档案类型“没有”不存在";
        // One character over the limit of 100.
        QTest::newRow("description too long") << QByteArray("文书,N3,," + QByteArray(101, 'x') + ",")
                                              << "文件说明超过100个字符";
        // The character takes three bytes in UTF-8, so 51 of them are 153 bytes. The reason must
        // speak of 50 characters, as the limit counts characters and not bytes.
        QTest::newRow("number too long, counted in characters")
            << QByteArray("文书,") + QString(51, QChar(0x6863)).toUtf8() + ",,," << "档案号超过50个字符";
        QTest::newRow("empty type") << QByteArray(",N4,,,") << "档案类型为空";
    }
    void everyRefusedRowIsListedWithItsReason()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, reason);
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        reg.addRecord(QStringLiteral("文书"), QStringLiteral("OLD-1"));
        // The good row before the tested one shows that a refusal does not take its neighbours
        // with it. With the header as row 1, the tested row is number 3.
        const Sheet sheet = csv("档案类型,档案号,文件名,文件说明,参考说明\r\n文书,fine,,,\r\n" + row + "\r\n");
        const ImportPlan::Plan plan = planFor(sheet, ImportPlan::guess(sheet.header));
        QCOMPARE(plan.accepted.size(), size_t(1));
        QCOMPARE(plan.refused.size(), 1);
        QCOMPARE(plan.refused[0].row, 3);
        QCOMPARE(plan.refused[0].reason, reason);
    }

    void aNumberTwiceInTheFileIsRefusedTheSecondTime()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        // The a in row 4 repeats the A in row 2, again without regard to case. The b between them
        // shows that the earlier row need not be the one just before.
        const Sheet sheet = csv("档案号\r\nA\r\nb\r\na\r\n");
        ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
        // The sheet has no type column, so one type is given for all its rows.
        mapping.fixedType = QStringLiteral("文书");
        const ImportPlan::Plan plan = planFor(sheet, mapping);
        QCOMPARE(plan.refused.size(), 1);
        QCOMPARE(plan.refused[0].reason, QStringLiteral("档案号与第 2 行重复"));
    }

    // Without a column for the number, or without any source for the type, no row could be
    // accepted. The plan then carries one problem for the whole sheet in place of a refusal for
    // each row.
    void aMissingColumnIsToldAndNothingPlanned()
    {
        TestRegister reg;
        const Sheet sheet = csv("文件名,类别\r\na,b\r\n");
        const ImportPlan::Plan noNumber = planFor(sheet, ImportPlan::guess(sheet.header));
        QVERIFY(noNumber.problem.contains(QStringLiteral("缺少“档案号”列")));
        QVERIFY(noNumber.accepted.empty());
        // This sheet has the number, but neither a type column nor a fixed type.
        const Sheet numbers = csv("档案号\r\na\r\n");
        QVERIFY(planFor(numbers, ImportPlan::guess(numbers.header)).problem.contains(QStringLiteral("缺少“档案类型”列")));
    }

    void newTypesAreCreatedWhenChosenUnderTheRegistersSpelling()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("Contract"));
        // Here contract must find the existing Contract, while 新类 with and without blanks around
        // it must become one new type, not two.
        const Sheet sheet = csv("档案类型,档案号\r\ncontract,C1\r\n 新类 ,X1\r\n新类,X2\r\n");
        ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
        mapping.createTypes = true;
        Database db = openRegister();
        const ImportPlan::Plan plan = ImportPlan::make(sheet, mapping, BulkImport::readExisting(db));
        QCOMPARE(plan.newTypes, QStringList{"新类"});
        ImportRun::writeRows(db, sheet, mapping, plan);
        QStringList types;
        // The types are read back from the register, since what counts is the spelling stored with
        // the record. C1 must carry Contract and not the sheet's contract.
        for (const char *number : {"C1", "X1", "X2"})
            types << Repository::readDetails(db, QString::fromLatin1(number))->type;
        QCOMPARE(types, (QStringList{"Contract", "新类", "新类"}));
    }

    // All or nothing: a number another instance wrote after the preview stops the whole import.
    void aCollisionAtWriteTimeImportsNothing()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        const Sheet sheet = csv("档案类型,档案号\r\n文书,A1\r\n新,A2\r\n文书,A3\r\n");
        ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
        mapping.createTypes = true;
        const ImportPlan::Plan plan = planFor(sheet, mapping);
        QCOMPARE(plan.accepted.size(), size_t(3));
        // Comes after the plan was made, so the plan still accepts A3. The lower-case a3 also
        // shows that the register itself compares numbers without regard to case.
        reg.addRecord(QStringLiteral("文书"), QStringLiteral("a3"));
        Database db = openRegister();
        try {
            ImportRun::writeRows(db, sheet, mapping, plan);
            QFAIL("written");
        } catch (const DatabaseError &error) {
            // The error comes from the database and not from the plan, and its kind lets a caller
            // tell a taken number from other failures.
            QCOMPARE(error.kind(), DatabaseError::Kind::Duplicate);
        }
        db.close();
        // Only the other instance's record may be left. Neither A1, which has no conflict, nor the
        // new type 新 may remain, so types and records have to be written in one transaction.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList{"a3"});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")), QStringList{"文书"});
    }

    void aCancelledImportLeavesTheRegisterAsItWas()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        QByteArray text = "档案号\r\n";
        for (int i = 0; i < 5000; ++i)
            text += "N" + QByteArray::number(i) + "\r\n";
        const Sheet sheet = csv(text);
        ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
        mapping.fixedType = QStringLiteral("文书");
        const ImportPlan::Plan plan = planFor(sheet, mapping);
        Database db = openRegister();
        // The function lets the import go on until a report reaches 2000, well before the 5000
        // rows are done. Stopping there must undo what was written so far.
        QVERIFY_THROWS_EXCEPTION(ExchangeCancelled,
                                 ImportRun::writeRows(db, sheet, mapping, plan, [](qint64 done, qint64) { return done < 2000; }));
        db.close();
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{"0"});
    }

    // Export, import into an empty register, export again: the same bytes.
    void roundTripGivesTheSameBytes_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << int(Export::Format::Csv);
        QTest::newRow("xlsx") << int(Export::Format::Xlsx);
    }
    void roundTripGivesTheSameBytes()
    {
        QFETCH(int, format);
        const auto kind = Export::Format(format);
        const QString name = kind == Export::Format::Csv ? QStringLiteral("a.csv") : QStringLiteral("a.xlsx");
        QTemporaryDir dir;
        QString first;
        {
            // The source register lives in a block of its own, so it is gone before the target is
            // made. The helpers open the register without naming it, and two at a time would leave
            // open which one they use.
            TestRegister source;
            // Zeta gets no record below. An export is made of records, so this type is not carried
            // over.
            for (const char *type : {"文书", "Zeta", "合同", "alpha"})
                source.addType(QString::fromUtf8(type));
            // The texts of these records test commas, quotes, a line break, blanks at both ends
            // and a character outside the basic plane, which takes two UTF-16 units.
            source.addRecord(QStringLiteral("合同"), QStringLiteral("HT-2"), QStringLiteral("合同.pdf"),
                             QStringLiteral("甲方, 乙方"), QStringLiteral("见\"附件\""));
            source.addRecord(QStringLiteral("文书"), QStringLiteral("WS-9"), QString(), QStringLiteral("一\r\n二"));
            source.addRecord(QStringLiteral("合同"), QStringLiteral("HT-1"), QStringLiteral(" 空格 "));
            source.addRecord(QStringLiteral("alpha"), QStringLiteral("a1"), QStringLiteral("𠀀扩展字"));
            source.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = ?)"), {QStringLiteral("档案室 & 公司")});
            first = exported(kind, dir.path(), name);
        }
        TestRegister target;
        // The company name is part of an export but does not come in with the records. Without the
        // same name here the two workbooks would differ.
        target.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = ?)"), {QStringLiteral("档案室 & 公司")});
        import(first, true);
        // The second file becomes ba.csv or ba.xlsx, so it does not overwrite the first and keeps
        // the ending that tells its format.
        const QString second = exported(kind, dir.path(), QStringLiteral("b") + name);
        // Comparing bytes also means that a workbook may contain nothing that changes from run to
        // run, such as the time of writing.
        QCOMPARE(readFile(second), readFile(first));
        // Three of the four types arrive, as the empty Zeta is missing.
        QCOMPARE(target.column(QStringLiteral(R"(SELECT count(*) FROM "Catalog")")), QStringList{"3"});
    }

    // Texts the workbook format writes with escapes of its own (_xHHHH_ for a UTF-16 unit),
    // and texts that only look like one, come back from an export as they were.
    void awkwardTextsComeBackAsTheyWere_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << int(Export::Format::Csv);
        QTest::newRow("xlsx") << int(Export::Format::Xlsx);
    }
    void awkwardTextsComeBackAsTheyWere()
    {
        QFETCH(int, format);
        const auto kind = Export::Format(format);
        // These texts go wrong if escaping or decoding happens once too often or too seldom. For
        // example _x005F_x0041_ decoded once is _x0041_, and decoded twice it is A. The last text
        // has no escapes but holds a CR LF and a tab, which must not be normalised.
        const QStringList texts = {QStringLiteral("_x0041_"),
                                   QStringLiteral("_x005F_"),
                                   QStringLiteral("_x005F_x0041_"),
                                   QStringLiteral("_X0041_"),
                                   QStringLiteral("_x004_"),
                                   QStringLiteral("_x00e9_"),
                                   QStringLiteral("__x0041__"),
                                   QStringLiteral("\u0001"),
                                   QStringLiteral("\v"),
                                   QStringLiteral("_x0041\u0001"),
                                   QStringLiteral("_x\u0001_x0001_"),
                                   QStringLiteral("档案_x0041_说明\u0001第\v二_x000D_行"),
                                   QStringLiteral("一\r\n二\t三")};
        QTemporaryDir dir;
        QString file;
        {
            TestRegister source;
            source.addType(QStringLiteral("文书"));
            // The number carries the index of its text, padded to two digits: WS-00, WS-01 and so
            // on. Each text goes into all three free fields, as each column has to keep it.
            for (qsizetype i = 0; i < texts.size(); ++i)
                source.addRecord(QStringLiteral("文书"), QStringLiteral("WS-%1").arg(i, 2, 10, QLatin1Char('0')),
                                 texts[i], texts[i], texts[i]);
            file = exported(kind, dir.path(), kind == Export::Format::Csv ? QStringLiteral("a.csv") : QStringLiteral("a.xlsx"));
        }
        TestRegister target;
        import(file, true);
        Database db = openRegister();
        const QList<Repository::RecordRow> rows = Export::records(db, {});
        QCOMPARE(rows.size(), texts.size());
        for (const Repository::RecordRow &row : rows) {
            // The digits after WS- lead back to the text, WS-07 to index 7, so the check does not
            // depend on the order of the export.
            const QString &text = texts[row.number.mid(3).toInt()];
            QCOMPARE(row.fileName, text);
            QCOMPARE(row.description, text);
            QCOMPARE(row.notes, text);
        }
    }

    void theSearchResultIsWhatTheTreeShows()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("B类"));
        reg.addType(QStringLiteral("A类"));
        reg.addRecord(QStringLiteral("B类"), QStringLiteral("b-1"), QString(), QStringLiteral("红色文件"));
        reg.addRecord(QStringLiteral("A类"), QStringLiteral("a-1"), QStringLiteral("红色.doc"));
        reg.addRecord(QStringLiteral("A类"), QStringLiteral("a-2"), QStringLiteral("蓝色.doc"));
        Database db = openRegister();
        Export::Selection selection;
        selection.scope = Export::Selection::SearchResult;
        // Both columns are needed: a-1 matches by its file name and b-1 by its description, while
        // a-2 is blue and must stay out.
        selection.search = {QStringLiteral("红色"), {QStringLiteral("文件名"), QStringLiteral("文件说明")}};
        QStringList numbers;
        for (const Repository::RecordRow &row : Export::records(db, selection))
            numbers << row.number;
        // The record b-1 was added first but comes second, so the result does not follow the order
        // of entry.
        QCOMPARE(numbers, (QStringList{"a-1", "b-1"}));
        // Starts from an empty selection, so that nothing of the search is left in it.
        selection = {};
        selection.scope = Export::Selection::OneType;
        // The type is found although its case differs from the stored A类, and both of its records
        // come.
        selection.type = QStringLiteral("a类");
        QCOMPARE(Export::records(db, selection).size(), 2);
    }

    // The older register's four tables, made by the test as a workbook of four sheets.
    void anOldRegisterComesInWhole()
    {
        // The operator admin exists beforehand, so that the ADMIN of the old register meets an
        // account already there.
        TestRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")}});
        reg.addType(QStringLiteral("文书"));
        // The old register brings a picture path of its own. This one is set to see which of the
        // two remains.
        reg.exec(QStringLiteral(R"(UPDATE "Config" SET "桌面图片路径" = ?)"), {QStringLiteral("/pictures/ours.png")});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.xlsx"));
        // Each table has something to refuse or to leave out: a type name with an apostrophe, a
        // record of the type 无类 that the old catalogue does not list, and an operator who exists
        // under another case.
        const Run made = python(
            QStringLiteral(
                "import openpyxl,sys\nwb=openpyxl.Workbook(); wb.remove(wb.active)\n"
                "s=wb.create_sheet('Catalog'); s.append(['Name']); [s.append([n]) for n in ['文书','合同',\"坏'类\"]]\n"
                "s=wb.create_sheet('Detail'); s.append(['档案号','文件名','文件说明','参考说明','Name'])\n"
                "s.append(['HT-1','a.doc','说明','','合同']); s.append(['WS-1','','','','文书']); s.append(['X-1','','','','无类'])\n"
                "s=wb.create_sheet('Config'); s.append(['公司名称','公司地址','公司电话','公司传真','负责人','桌面图片路径'])\n"
                "s.append(['旧公司','北京','010','011','张三','C:\\\\bg.bmp'])\n"
                "s=wb.create_sheet('User'); s.append(['UID','PWD','权限'])\n"
                "s.append(['wang','~scrambled','可以修改']); s.append(['ADMIN','x','超级权限']); s.append(['li','y','只能添加'])\n"
                "wb.save(sys.argv[1])"),
            {path});
        QVERIFY2(made.code == 0, made.err.constData());
        const SourceFile::Inspection inspection = SourceFile::inspect(path);
        // The four table names mark a file as an old register, whether it is an Access database
        // or, as here, a workbook.
        QVERIFY(SourceFile::isOldRegister(inspection.tables));
        const ImportPlan::RegisterTables tables = ImportRun::readRegister(path, inspection.tables);
        Database db = openRegister();
        const ImportRun::Current current = ImportRun::readCurrent(db, true);
        const ImportPlan::WholePlan plan =
            ImportPlan::makeWhole(tables, current.existing, current.accounts, current.config);
        // Only 合同 is new: 文书 is in the register already, and the name with an apostrophe is
        // refused.
        QCOMPARE(plan.records.newTypes, QStringList{"合同"});
        QCOMPARE(plan.typeRefusals.size(), 1);
        QCOMPARE(plan.records.refused.size(), 1);
        // In a whole import types come from the catalogue table alone. A record naming another
        // type is refused and does not create it.
        QCOMPARE(plan.records.refused[0].reason, QStringLiteral("档案类型“无类”不存在"));
        QCOMPARE(plan.accountRefusals.size(), 1);
        QCOMPARE(plan.accountRefusals[0].reason, QStringLiteral("操作员已存在"));
        const QList<ImportRun::NewAccount> accounts = ImportRun::writeWhole(db, tables, plan);
        db.close();
        // The accounts written are wang and li, as ADMIN was refused. Their new passwords are
        // returned here so that they can be handed to the operators.
        QCOMPARE(accounts.size(), 2);
        Database again = openRegister();
        QStringList numbers;
        for (const Repository::RecordRow &row : Repository::readRecords(again))
            numbers << row.number;
        QCOMPARE(numbers, (QStringList{"HT-1", "WS-1"}));
        const std::optional<ConfigRow> config = ConfigTable::readFirst(again);
        // Company data is taken over from the old register, replacing what was there.
        QCOMPARE(config->companyName, QStringLiteral("旧公司"));
        QCOMPARE(config->personInCharge, QStringLiteral("张三"));
        // The picture path is the exception and keeps this register's value, since a path such as
        // C:\bg.bmp belongs to the old computer.
        QCOMPARE(config->desktopPicture, QStringLiteral("/pictures/ours.png"));
        const QList<UserRow> users = UserTable::readAll(again);
        QCOMPARE(users.size(), 3);
        for (const ImportRun::NewAccount &account : accounts) {
            // Accounts are found by their uid, so the order in which the table returns them does
            // not matter.
            const auto user = std::find_if(users.begin(), users.end(), [&](const UserRow &u) { return u.uid == account.uid; });
            QVERIFY(user != users.end());
            QCOMPARE(user->authority, account.authority);
            // Each operator gets a new password of twelve characters. The old PWD value must not
            // open the account, not even for wang, who had exactly that value.
            QCOMPARE(account.password.size(), 12);
            QVERIFY(logsIn(reg, *user, account.password));
            QVERIFY(!logsIn(reg, *user, QStringLiteral("~scrambled")));
        }
    }

    void theToolExportsAndImports()
    {
        TestRegister source;
        // A server register's operator logs in from standard input; a file's tool reads none.
        const auto tool = [](const QStringList &arguments) {
            return run(QStringLiteral(DOSSIVA_DB_TOOL), arguments, "admin\nsecret\n");
        };
        source.addType(QStringLiteral("文书"));
        source.addRecord(QStringLiteral("文书"), QStringLiteral("A-1"), QStringLiteral("a.doc"));
        const Run csvOut = tool({"export", source.path(), "--format", "csv"});
        QCOMPARE(csvOut.code, 0);
        // The bytes are compared and not the decoded text, so the byte order mark and the CR LF at
        // each end are checked too.
        QCOMPARE(csvOut.out, QByteArray("\xEF\xBB\xBF档案类型,档案号,文件名,文件说明,参考说明\r\n文书,A-1,a.doc,,\r\n"));
        // A type that the register does not have is an error with exit code 1, not an empty
        // export.
        QCOMPARE(tool({"export", source.path(), "--format", "csv", "--type", "无"}).code, 1);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in.csv"));
        // The file has no type column, so the commands below give the type with --type. A-1 is in
        // the register already and stands in row 3.
        writeFile(file, "档案号,文件名\r\nB-1,b\r\nA-1,dup\r\n");
        // Without --skip-refused one refused row stops the whole import. The good B-1 is not
        // written either, and the count stays at 1.
        const Run refused = tool({"import", source.path(), file, "--type", "文书"});
        QCOMPARE(refused.code, 1);
        QCOMPARE(QString::fromUtf8(refused.out), QStringLiteral("第 3 行  A-1：档案号已存在于档案仓库中\n"));
        QCOMPARE(source.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{"1"});
        // The same file again, now leaving out the refused row: B-1 is written and the exit code
        // is 0, although a row was refused.
        const Run skipped = tool({"import", source.path(), file, "--type", "文书", "--skip-refused"});
        QCOMPARE(skipped.code, 0);
        QVERIFY(skipped.out.contains("Imported 1 records"));
        QCOMPARE(source.column(QStringLiteral(R"(SELECT "文件名" FROM "Detail" WHERE "档案号" = 'B-1')")), QStringList{"b"});

        const QString xlsx = dir.filePath(QStringLiteral("out.xlsx"));
        QCOMPARE(tool({"export", source.path(), "--format", "xlsx", "--output", xlsx}).code, 0);
        // The workbook holds A-1 from the start and B-1 from the import, so the second export sees
        // what the tool wrote before.
        QCOMPARE(XlsxFile::read(xlsx).rowCount(), 2);
    }
};

// As the test class is defined in a source file, its moc output has to be included after it.
DOSSIVA_TEST(TestImport)
#include "test_import.moc"
