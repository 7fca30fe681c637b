/*
 * Drives the import, export, catalogue and label windows by calling their click slots directly,
 * with message boxes and file dialogs answered from scripts. A test builds a register, queues the
 * answers it needs, clicks, and then checks the database, the bytes written or what outside tools
 * such as pdftotext and zbarimg read back. Answers and file names have to be queued before the
 * click that uses them. The operator's level, the search filter and the current type live in the
 * global appState(), which init() resets so that one test's level does not reach the next. The
 * link and FIFO tests share ChosenTarget, which sets up the chosen name and later reports what
 * arrived there.
 */
#include "ExchangeFixture.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "exchange/ExchangeCommands.h"
#include "exchange/PrintForm.h"
#include "exchange/SourceFile.h"
#include "exchange/frmExport.h"
#include "exchange/frmImport.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ExchangeFixture;

namespace {

// Gives a register the contents that later assertions count on: two types, three records and a
// company name. A record added here changes the expected "3" in the import tests, the "5" after
// two imported rows and the "3 条档案" in the export messages.
void fill(TestRegister &reg)
{
    reg.addType(QStringLiteral("文书档案"));
    reg.addType(QStringLiteral("合同"));
    reg.addRecord(QStringLiteral("文书档案"), QStringLiteral("WS-2026-001"), QStringLiteral("通知.doc"),
                  QStringLiteral("关于档案整理的通知"));
    // The empty file name is deliberate input: a record may have a number and a description
    // without a file.
    reg.addRecord(QStringLiteral("文书档案"), QStringLiteral("WS-2026-002"), QString(), QStringLiteral("会议纪要"));
    // The single record of its type, so an export limited to 合同 gives one row, and the first in
    // sorted output, which the export and catalogue tests look for.
    reg.addRecord(QStringLiteral("合同"), QStringLiteral("HT-7"), QStringLiteral("合同.pdf"), QStringLiteral("采购合同"));
    // An UPDATE changes nothing in an empty table, so this relies on the register already having
    // its Config row. The name set here is what the catalogue and label tests look for on paper.
    reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = ?)"), {QStringLiteral("星河档案室")});
}

// Finds a control by its object name and type. The names are strings, so renaming a control in a
// window shows up here at run time and not when compiling.
template <typename T> T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    // qFatal ends the whole test program. QVERIFY cannot be used in a function that returns a
    // value, because it expands to a plain return.
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// What stands at the name the operator chooses: a link to the register in use, a link to a
// file of their own, a FIFO with a reader waiting. (No link to a device: a faulty build run as
// root would put a plain file in the device's place.)
struct ChosenTarget {
    QString target;
    QString chosen;
    QString named; // the file the link names
    // Stays -1 for the two link kinds; written() and the destructor take that to mean there is
    // nothing to read or close.
    int reader = -1;

    // Puts the link or FIFO in place before the window runs. The kind strings must match those in
    // the data rows; registerPath matters for "register" alone.
    ChosenTarget(const QString &kind, const QString &chosenPath, const QString &registerPath)
        : target(kind), chosen(chosenPath), named(chosenPath + QStringLiteral(".named"))
    {
        if (kind == QLatin1String("register")) {
            QVERIFY(QFile::link(registerPath, chosen));
        } else if (kind == QLatin1String("file")) {
            // The old content tells a write through the link from one that missed it: if the
            // export replaced the link with a plain file, written() would still return "earlier".
            writeFile(named, "earlier");
            QVERIFY(QFile::link(named, chosen));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
            // The read end is opened before the export because opening a FIFO for writing normally
            // waits for a reader, and this same test would never get to open one. O_NONBLOCK lets
            // this open return at once with no writer. Nothing drains the FIFO until written() is
            // called, so the whole output has to fit in the pipe's buffer.
            reader = open(QFile::encodeName(chosen).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    }
    ~ChosenTarget()
    {
        if (reader >= 0)
            close(reader);
    }
    // Of the three kinds, only the link to the register in use must be turned down; the tests
    // choose the expected message by this and stop early when it is true.
    bool refused() const { return target == QLatin1String("register"); }
    // What a reader of the chosen name got (a file, or all the FIFO holds).
    QByteArray written() const
    {
        if (target == QLatin1String("file"))
            return readFile(named);
        QByteArray bytes;
        char buffer[65536];
        // Stops at 0, when no writer is left, or at -1, when the pipe is empty or the read fails.
        // Reading consumes the bytes, so a second call for a FIFO returns nothing; callers keep
        // the first result. For "register" the reader is -1 and the result is empty.
        for (ssize_t got; reader >= 0 && (got = ::read(reader, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, got);
        return bytes;
    }
    // The link is still a link, the FIFO still a FIFO.
    bool standsAsItWas() const
    {
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report the plain file behind
        // it. A name that has vanished counts as changed.
        if (lstat(QFile::encodeName(chosen).constData(), &st) != 0)
            return false;
        return target == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode);
    }
};

// Rows for tests whose one variable is the target. The export test builds its own rows because it
// crosses the targets with two formats.
void addTargets()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a link to the register") << QStringLiteral("register");
    QTest::newRow("a link to a file") << QStringLiteral("file");
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
}

} // namespace

// The windows through the message and desktop seams, on a real register.
class TestWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row. Tests lower the
    // level or set a type without restoring it, so all three values are set afresh, starting from
    // the highest level with no filter.
    void init()
    {
        appState().CurrentAuthority = QStringLiteral("超级权限");
        appState().SearchFilter.clear();
        appState().CurrentType.clear();
    }

    // Clicks import three times on one preview: with refused rows and no permission to skip them,
    // then answering No, then Yes. Only the last click may change the register.
    void importPreviewsEveryRefusedRowAndWritesOnlyWhenConfirmed()
    {
        TestRegister reg;
        fill(reg);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in.csv"));
        writeFile(file, CsvFile_bytes());
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        frmImport window;
        QVERIFY(window.loadFile(file));
        QCOMPARE(window.plan().refused.size(), 2);
        auto *grid = child<QTableView>(window, "grdRefused");
        QCOMPARE(grid->model()->rowCount(), 2);
        // Column 2 holds the reason, and the refused rows keep the order of the file: the
        // duplicate number first, then the file name with an apostrophe.
        QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("档案号已存在于档案仓库中"));
        QCOMPARE(grid->model()->index(1, 2).data().toString(), QStringLiteral("文件名含有特殊字符<'>"));

        // With the skip box clear, one refused row is enough to stop the import, and the message
        // comes in place of the question.
        messages.expect(QStringLiteral("有 2 行将被拒绝，没有导入任何记录。\n\n请修改文件后重新预览，或选择“跳过被拒绝的行，导入其余的行”。"));
        window.cmdImport_Click();
        child<QCheckBox>(window, "chkSkipRefused")->setChecked(true);
        messages.expect(QStringLiteral("将在一个事务中导入1 条档案。\n\n确定导入吗？"), MessageBox::Answer::No);
        window.cmdImport_Click();
        // Still the three records from fill(). This has to be checked before the click answered
        // Yes, which adds a fourth.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{"3"});
        messages.expect(QStringLiteral("将在一个事务中导入1 条档案。\n\n确定导入吗？"), MessageBox::Answer::Yes)
            .expect(QStringLiteral("导入完成：1 条档案。"));
        window.cmdImport_Click();
        QVERIFY(messages.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Detail" WHERE "档案号" = 'NEW-1')")),
                 QStringList{"合同"});
    }

    // Every level may add records and types, so every level imports: on a server with the
    // grants of its own level, which let the lowest read the numbers and type names alone.
    void everyLevelImportsRowsAndNewTypes_data()
    {
        QTest::addColumn<QString>("level");
        for (const char *level : {"只能添加", "不能修改", "可以修改", "超级权限"})
            QTest::newRow(level) << QString::fromUtf8(level);
    }
    void everyLevelImportsRowsAndNewTypes()
    {
        QFETCH(QString, level);
        // Creates the register with an operator of the level under test; appState() is then set to
        // the same level, so the program and the server agree on it.
        TestRegister reg({{QStringLiteral("op"), QStringLiteral("secret"), level}});
        appState().CurrentAuthority = level;
        fill(reg);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in.csv"));
        // 合同 exists already and 新类 does not, so the two rows test an import into a known type and
        // into a new one. The expected totals follow: two records and one new type.
        writeFile(file, "档案类型,档案号\r\n合同,N-1\r\n新类,N-2\r\n");
        ScriptedMessages messages;
        frmImport window;
        QVERIFY(window.loadFile(file));
        child<QCheckBox>(window, "chkCreateTypes")->setChecked(true);
        // Previews again after the box is ticked, so that the plan checked next is one made with
        // new types allowed.
        window.cmdPreview_Click();
        QCOMPARE(window.plan().accepted.size(), size_t(2));
        messages.expect(QStringLiteral("将在一个事务中导入2 条档案、1 个新的档案类型。\n\n确定导入吗？"), MessageBox::Answer::Yes)
            .expect(QStringLiteral("导入完成：2 条档案、1 个新的档案类型。"));
        window.cmdImport_Click();
        QVERIFY(messages.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Detail" WHERE "档案号" = 'N-2')")), QStringList{"新类"});
        // Three records from fill() plus the two imported.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{"5"});
    }

    // The server decides by the level it holds now: an operator lowered after the preview
    // (by another super operator) is refused the operators at the end of the import, and
    // the types, records and company information written before them go too.
    void anImportTheServerRefusesWritesNothing()
    {
        TestRegister reg;
        if (!reg.onServer())
            QSKIP("a register file has no grants of its own");
        fill(reg);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.xlsx"));
        // Builds an old-format workbook with one row for each table: a new type, a record, a
        // company name and an operator. The sheet openpyxl creates by default is removed, so the
        // file holds just these four, with Catalog first.
        const Run made = python(
            QStringLiteral("import openpyxl,sys\nwb=openpyxl.Workbook(); wb.remove(wb.active)\n"
                           "[wb.create_sheet(n).append(h) for n,h in [('Catalog',['Name']),('Detail',['档案号','文件名','文件说明','参考说明','Name']),"
                           "('Config',['公司名称','公司地址','公司电话','公司传真','负责人','桌面图片路径']),('User',['UID','PWD','权限'])]]\n"
                           "wb['Catalog'].append(['新类']); wb['Detail'].append(['X-1','','','','新类'])\n"
                           "wb['Config'].append(['旧公司','','','','','']); wb['User'].append(['wang','x','可以修改']); wb.save(sys.argv[1])"),
            {path});
        QVERIFY2(made.code == 0, made.err.constData());
        ScriptedMessages messages;
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.startsWith(QStringLiteral("该文件是旧格式的档案登记册"))); },
                        MessageBox::Answer::Yes);
        frmImport window;
        QVERIFY(window.loadFile(path));
        QVERIFY(window.wholeRegister());
        // Lowered in the database after the plan was made, while appState() still holds the super
        // level. The window therefore goes ahead and asks its question, and the refusal comes
        // during the import itself.
        reg.exec(QStringLiteral(R"(UPDATE "User" SET "权限" = '可以修改' WHERE "UID" = 'admin')"));
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.startsWith(QStringLiteral("将在一个事务中导入1 条档案"))); },
                        MessageBox::Answer::Yes)
            .expect(QStringLiteral("数据库服务器不允许当前操作员进行这项操作！\n\n没有导入任何记录。"));
        window.cmdImport_Click();
        QVERIFY(messages.allAnswered());
        // Each table is checked because each would show a partial import: four records, three
        // types, 旧公司 as the company name, or wang among the operators.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{"3"});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Catalog")")), QStringList{"2"});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "公司名称" FROM "Config")")), QStringList{"星河档案室"});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User")")), QStringList{"admin"});
    }

    void aFileThatIsNotWhatItsNameSaysIsToldAndNothingLoads()
    {
        TestRegister reg;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in.xlsx"));
        // CSV text under an .xlsx name: the loader has to compare the content with the extension,
        // name what it found and leave the import button disabled.
        writeFile(file, "档案号\r\nA\r\n");
        ScriptedMessages messages;
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.contains(QStringLiteral("内容却是CSV 文本"))); });
        frmImport window;
        QVERIFY(!window.loadFile(file));
        QVERIFY(!child<QPushButton>(window, "cmdImport")->isEnabled());
    }

    void exportWritesTheChosenScope()
    {
        TestRegister reg;
        fill(reg);
        // No scope button is touched below, so the window takes its scope from the current type:
        // one of the three records.
        appState().CurrentType = QStringLiteral("合同");
        QTemporaryDir dir;
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        // The name is given without an extension; the window adds the one for the chosen format,
        // which makes it out.csv.
        desktop.fileNames.enqueue(dir.filePath(QStringLiteral("out")));
        frmExport window;
        child<QRadioButton>(window, "optCsv")->setChecked(true);
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.startsWith(QStringLiteral("已导出 1 条档案"))); });
        window.cmdExport_Click();
        QCOMPARE(window.writtenFile(), dir.filePath(QStringLiteral("out.csv")));
        // Compares the whole file: the UTF-8 byte order mark, the header, CRLF line ends, and a
        // trailing comma where the last column, 参考说明, is empty.
        QCOMPARE(readFile(window.writtenFile()),
                 QByteArray("\xEF\xBB\xBF档案类型,档案号,文件名,文件说明,参考说明\r\n合同,HT-7,合同.pdf,采购合同,\r\n"));
    }

    // An export goes where the chosen name leads, as a save does: into the file a link names
    // (the link stays), into a FIFO or a device as it stands; never over the register in use.
    void exportWritesOnlyWhereTheNameLeads_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("target");
        // Two formats by three targets give six rows, named like "CSV, file".
        for (const bool csv : {true, false})
            for (const QString &target : {QStringLiteral("register"), QStringLiteral("file"), QStringLiteral("fifo")})
                QTest::addRow("%s, %s", csv ? "CSV" : "Excel", qPrintable(target)) << csv << target;
    }

    void exportWritesOnlyWhereTheNameLeads()
    {
        QFETCH(bool, csv);
        QFETCH(QString, target);
        TestRegister reg;
        if (reg.onServer() && target == QLatin1String("register"))
            QSKIP("a register on a server has no file to link to");
        fill(reg);
        QTemporaryDir dir;
        // The name already ends in the extension of the format, so the link or FIFO stands at
        // exactly the path handed to the window.
        const ChosenTarget chosen(target, dir.filePath(csv ? QStringLiteral("out.csv") : QStringLiteral("out.xlsx")),
                                  reg.path());
        // Taken after fill() and before the export, so that any byte changed in the register file
        // by the export shows. A register on a server has no file to compare.
        const QByteArray before = reg.onServer() ? QByteArray() : readFile(reg.path());
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        desktop.fileNames.enqueue(chosen.chosen);
        frmExport window;
        child<QRadioButton>(window, csv ? "optCsv" : "optXlsx")->setChecked(true);
        messages.expect([&](const MessageBox::Message &m) {
            QVERIFY2(m.text.startsWith(chosen.refused() ? QStringLiteral("不能写入文件") : QStringLiteral("已导出 3 条档案")),
                     qPrintable(m.text));
        });
        window.cmdExport_Click();
        QVERIFY(messages.allAnswered());
        if (!reg.onServer())
            QCOMPARE(readFile(reg.path()), before);
        // Checked before the early return, since a refused export must leave the link standing
        // too.
        QVERIFY(chosen.standsAsItWas());
        if (chosen.refused())
            return;
        // The bytes are copied to a name with the proper extension, because the file behind the
        // link ends in .named, and a FIFO's bytes can be taken only once.
        const QString copy = dir.filePath(csv ? QStringLiteral("copy.csv") : QStringLiteral("copy.xlsx"));
        writeFile(copy, chosen.written());
        const Sheet sheet = SourceFile::read(copy, SourceFile::inspect(copy), {});
        // The import reader reads the export back. The header is not counted as a row, column 1 is
        // 档案号, and HT-7 comes first because 合同 sorts before 文书档案.
        QCOMPARE(sheet.rowCount(), 3);
        QCOMPARE(sheet.cell(0, 1), QStringLiteral("HT-7"));
    }

    void theCatalogueIsAPdfWithTheChineseEmbedded()
    {
        TestRegister reg;
        fill(reg);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("catalogue.pdf"));
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        desktop.fileNames.enqueue(pdf);
        frmPrintCatalog window;
        child<QRadioButton>(window, "optWhole")->setChecked(true);
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.startsWith(QStringLiteral("已保存到文件"))); });
        window.cmdPdf_Click();
        // Requires pdftotext on the machine; the final "-" sends the text to standard output.
        const Run text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QCOMPARE(text.code, 0);
        // Qt names some ideographs by their radical's code point in the PDF; the reader's text
        // is taken in its compatibility form.
        QString out = QString::fromUtf8(text.out);
        // Folds radical code points into the ordinary ideographs, one character for one: U+2F00
        // becomes 一, U+4E00. Without this the searches below could miss text that looks the same
        // on the page.
        for (QChar &c : out)
            if (c.unicode() == 0x2EDA)
                c = QChar(0x9875); // 页, which has no compatibility form
            else if (c.unicode() >= 0x2F00 && c.unicode() <= 0x2FDF)
                c = QString(c).normalized(QString::NormalizationForm_KC).at(0);
        // Each type starts its own page, so the two types of fill() give "共 2 页".
        for (const QString &expected : {QStringLiteral("星河档案室"), QStringLiteral("档案目录"), QStringLiteral("档案类型：合同"),
                                        QStringLiteral("档案类型：文书档案"), QStringLiteral("WS-2026-001"),
                                        QStringLiteral("关于档案整理的通知"), QStringLiteral("第 1 页，共 2 页"),
                                        QStringLiteral("第 2 页，共 2 页"), QStringLiteral("打印日期：")})
            QVERIFY2(out.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + out));
        // 合同 sorts before 文书 (pinyin): its page comes first.
        QVERIFY(out.indexOf(QStringLiteral("HT-7")) < out.indexOf(QStringLiteral("WS-2026-001")));
        const Run fonts = run(QStringLiteral("pdffonts"), {pdf});
        QVERIFY2(fonts.out.contains("NotoSansCJK"), fonts.out.constData());
        // pdffonts prints a line for each font in padded columns; simplified() cuts the padding to
        // single spaces so that split() gives whole words.
        for (const QByteArray &line : fonts.out.split('\n'))
            if (line.contains("NotoSansCJK"))
                QVERIFY2(line.simplified().split(' ').contains("yes"), line.constData()); // embedded
    }

    // The catalogue saved as PDF goes where the chosen name leads, as an export does.
    void thePdfWritesOnlyWhereTheNameLeads_data() { addTargets(); }

    void thePdfWritesOnlyWhereTheNameLeads()
    {
        QFETCH(QString, target);
        TestRegister reg;
        if (reg.onServer() && target == QLatin1String("register"))
            QSKIP("a register on a server has no file to link to");
        fill(reg);
        QTemporaryDir dir;
        const ChosenTarget chosen(target, dir.filePath(QStringLiteral("catalogue.pdf")), reg.path());
        const QByteArray before = reg.onServer() ? QByteArray() : readFile(reg.path());
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        desktop.fileNames.enqueue(chosen.chosen);
        frmPrintCatalog window;
        child<QRadioButton>(window, "optWhole")->setChecked(true);
        messages.expect([&](const MessageBox::Message &m) {
            QVERIFY2(m.text.startsWith(chosen.refused() ? QStringLiteral("不能写入文件") : QStringLiteral("已保存到文件")),
                     qPrintable(m.text));
        });
        window.cmdPdf_Click();
        QVERIFY(messages.allAnswered());
        if (!reg.onServer())
            QCOMPARE(readFile(reg.path()), before);
        QVERIFY(chosen.standsAsItWas());
        if (chosen.refused())
            return;
        // Kept in a variable because reading a FIFO empties it.
        const QByteArray pdf = chosen.written();
        // The header and the end marker together show that the document arrived from start to
        // finish; trimmed() allows for a line break after the marker.
        QVERIFY2(pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF"), pdf.left(64).constData());
    }

    void thePrintDialogAndThePreviewPaintTheSamePages()
    {
        TestRegister reg;
        fill(reg);
        QTemporaryDir dir;
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        frmPrintCatalog window;
        // printFile decides where the scripted desktop sends the pages, so it is set before each
        // click; otherwise the preview would go to the same file as the print.
        desktop.printFile = dir.filePath(QStringLiteral("printed.pdf"));
        window.cmdPrint_Click();
        desktop.printFile = dir.filePath(QStringLiteral("preview.pdf"));
        window.cmdPreview_Click();
        for (const char *name : {"printed.pdf", "preview.pdf"}) {
            const Run text = run(QStringLiteral("pdftotext"), {dir.filePath(QLatin1String(name)), QStringLiteral("-")});
            QVERIFY2(QString::fromUtf8(text.out).contains(QStringLiteral("档案类型：合同")), name);
        }
    }

    void labelsCarryTheArchiveNumberAsAQrCode()
    {
        TestRegister reg;
        fill(reg);
        // A number with Chinese characters, so the codes must carry UTF-8 and not just ASCII.
        reg.addRecord(QStringLiteral("合同"), QStringLiteral("合同-甲-9"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        desktop.fileNames.enqueue(pdf);
        frmLabels window;
        child<QRadioButton>(window, "optWhole")->setChecked(true);
        messages.expect([](const MessageBox::Message &) {});
        window.cmdPdf_Click();
        // -singlefile renders the first page alone and names it labels.png with no page number, so
        // all four labels have to fit on that page.
        QCOMPARE(run(QStringLiteral("pdftoppm"), {"-r", "150", "-png", "-singlefile", pdf, dir.filePath("labels")}).code, 0);
        // Turns every symbology off and then QR codes on, so nothing else on the sheet is read as
        // a code; --raw leaves out the type prefix.
        const Run codes = run(QStringLiteral("zbarimg"), {"--quiet", "--raw", "-Sbinary", "-Sdisable", "-Sqrcode.enable",
                                                           dir.filePath(QStringLiteral("labels.png"))});
        QCOMPARE(codes.code, 0);
        // In binary mode the decoder gives each code's bytes as they are (no guessing of the
        // character set), one after another.
        const QString all = QString::fromUtf8(codes.out);
        // Finding the numbers does not rule out extra output, so their lengths are added up too: 4
        // + 11 + 11 + 6 = 32 characters. A repeated label or a stray separator would make the
        // decoded text longer.
        qsizetype length = 0;
        for (const QString &number : {QStringLiteral("HT-7"), QStringLiteral("WS-2026-001"), QStringLiteral("WS-2026-002"),
                                      QStringLiteral("合同-甲-9")}) {
            QVERIFY2(all.contains(number), qPrintable(all));
            length += number.size();
        }
        QCOMPARE(all.size(), length);
    }

    // A label shows the number and the type, all the lowest level may read of a record (on a
    // server its grants let it read no more): it prints them for that level too.
    void theLowestLevelPrintsLabels()
    {
        TestRegister reg({{QStringLiteral("op"), QStringLiteral("secret"), QStringLiteral("只能添加")}});
        appState().CurrentAuthority = QStringLiteral("只能添加");
        fill(reg);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
        ScriptedMessages messages;
        ScriptedDesktop desktop;
        desktop.fileNames.enqueue(pdf);
        frmLabels window;
        child<QRadioButton>(window, "optWhole")->setChecked(true);
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.startsWith(QStringLiteral("已保存到文件"))); });
        window.cmdPdf_Click();
        const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out);
        for (const QString &expected : {QStringLiteral("HT-7"), QStringLiteral("WS-2026-002"), QStringLiteral("星河档案室")})
            QVERIFY2(text.contains(expected), qPrintable(text));
    }

    // Checks the rule in three places: the may… functions, the commands called directly, and the
    // menu entries. A command has to refuse by itself, because it can be reached without its menu
    // entry.
    void commandsRefuseThemselvesBelowTheirAuthority()
    {
        TestRegister reg;
        appState().CurrentAuthority = QStringLiteral("只能添加");
        QVERIFY(!ExchangeCommands::mayExport());
        QVERIFY(!ExchangeCommands::mayPrintCatalogue());
        QVERIFY(ExchangeCommands::mayImport());
        ScriptedMessages messages;
        // Both messages are queued in the order in which the two commands below raise them.
        messages.expect(QStringLiteral("您的权限不能导出档案！")).expect(QStringLiteral("您的权限不能打印档案目录！"));
        ExchangeCommands::openExport(nullptr);
        ExchangeCommands::openCatalogue(nullptr);
        QVERIFY(messages.allAnswered());
        QMenu menu;
        QWidget owner;
        // The menu is filled while the lowest level is current, and the entries are enabled or
        // disabled to match.
        ExchangeCommands::addTo(&menu, &owner);
        QVERIFY(!menu.findChild<QAction *>(QStringLiteral("MnuExport"))->isEnabled());
        QVERIFY(menu.findChild<QAction *>(QStringLiteral("MnuImport"))->isEnabled());
        QVERIFY(menu.findChild<QAction *>(QStringLiteral("MnuPrintLabels"))->isEnabled());
        // One step up is enough to export, and the answer changes at once because the level is
        // looked up on each call.
        appState().CurrentAuthority = QStringLiteral("不能修改");
        QVERIFY(ExchangeCommands::mayExport());
    }

    // Only the super level may bring operators in: others are not offered the whole import.
    void onlyTheSuperLevelIsOfferedTheWholeRegister()
    {
        TestRegister reg;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.xlsx"));
        // Has the four sheets that mark an old register, but the first, Catalog, has only a Name
        // column. Read as an ordinary table it therefore lacks 档案号, which leads to the message
        // expected below.
        QCOMPARE(python(QStringLiteral("import openpyxl,sys\nwb=openpyxl.Workbook(); wb.remove(wb.active)\n"
                                       "[wb.create_sheet(n).append(h) for n,h in [('Catalog',['Name']),('Detail',['档案号','文件名','文件说明','参考说明','Name']),('Config',['公司名称']),('User',['UID','PWD','权限'])]]\n"
                                       "wb['Catalog'].append(['文书']); wb['Detail'].append(['A','','','','文书']); wb.save(sys.argv[1])"),
                        {path})
                     .code,
                 0);
        ScriptedMessages messages;
        appState().CurrentAuthority = QStringLiteral("可以修改");
        messages.expect(QStringLiteral("文件中缺少“档案号”列，请指定哪一列是档案号。")); // its first table, Catalog
        {
            frmImport window;
            // The load succeeds even without a number column: the operator is asked to point one
            // out, and the file stays open.
            QVERIFY(window.loadFile(path));
            QVERIFY(!window.wholeRegister());
        }
        // The file is the same; only the level differs, so the offer that follows depends on the
        // level alone. The first window is already destroyed at this point.
        appState().CurrentAuthority = QStringLiteral("超级权限");
        messages.expect([](const MessageBox::Message &m) { QVERIFY(m.text.startsWith(QStringLiteral("该文件是旧格式的档案登记册"))); },
                        MessageBox::Answer::Yes);
        frmImport window;
        QVERIFY(window.loadFile(path));
        QVERIFY(window.wholeRegister());
        QCOMPARE(window.plan().accepted.size(), size_t(0)); // the whole plan is its own
    }

private:
    // One row for each outcome. NEW-1 is accepted; ws-2026-001 is refused because numbers are
    // compared without regard to case and fill() holds WS-2026-001; NEW-2 is refused for the
    // apostrophe in its file name. The two description columns are left out, which an import
    // permits.
    static QByteArray CsvFile_bytes()
    {
        return "档案类型,档案号,文件名\r\n合同,NEW-1,n.doc\r\n合同,ws-2026-001,\r\n文书档案,NEW-2,it's\r\n";
    }
};

DOSSIVA_TEST(TestWindows)
#include "test_windows.moc"
