/*
 * Drives the CSV, workbook and Access readers and writers with small inputs and compares the
 * results with known text or with what Python reads or writes. Most slots make their own file in a
 * temporary folder, by hand, through the writer under test or through a Python script, then read
 * it into a Sheet and check its header, cells and row numbers. Bad input has to end in an
 * ExchangeError whose message names the cause. Slots ending in _data supply the rows for the slot
 * of the same name. The Access checks read shared samples, and one of them changes environment
 * variables that the whole process sees.
 */
#include "ExchangeFixture.h"
#include "TestSupport.h"

#include "exchange/AccessFile.h"
#include "exchange/CsvFile.h"
#include "exchange/SourceFile.h"
#include "exchange/XlsxFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace ExchangeFixture;

namespace {

// Makes a workbook with escaped strings, or reads one as the format's escapes say.
QString escapesScript()
{
    // The script lies in the source tree, so the path is compiled in and does not depend on the
    // working directory. A file that can't be opened gives an empty string, which Python would run
    // without an error.
    QFile file(QStringLiteral(DOSSIVA_SOURCE_DIR "/tests/exchange/xlsx_escapes.py"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The readers and writers of the file formats, checked against independent readers.
class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs the fields with the exact bytes of their record, CR LF included. A field is
    // quoted only where a comma, a quote or a line end asks for it, so the empty field beside
    // "a,b" stays bare.
    void csvRecordsAreQuotedAsSpreadsheetsExpect_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << QStringList{"A-1", "档案"} << QByteArray("A-1,档案\r\n");
        QTest::newRow("comma") << QStringList{"a,b", ""} << QByteArray("\"a,b\",\r\n");
        // Inner quotes are doubled before the field is wrapped: the closing quote of 说"明" becomes
        // two, and with the wrapping one the record ends in three.
        QTest::newRow("quote") << QStringList{"说\"明\""} << QByteArray("\"说\"\"明\"\"\"\r\n");
        // Line ends inside a field go out unchanged, both CR LF and a lone LF. Turning one into
        // the other would alter the stored text.
        QTest::newRow("line ends") << QStringList{"一\r\n二", "三\n"} << QByteArray("\"一\r\n二\",\"三\n\"\r\n");
        QTest::newRow("blanks kept") << QStringList{" x "} << QByteArray(" x \r\n");
        // EF BB BF is U+FEFF in UTF-8. At the start of a field it is text and must survive,
        // although the same bytes at the start of a file are a mark. The literal is split before
        // A-1 because a hex escape takes in all hex digits that follow, and A is one.
        QTest::newRow("zero-width no-break space kept")
            << QStringList{QString(QChar(0xFEFF)), QChar(0xFEFF) + QStringLiteral("A-1")} << QByteArray("\xEF\xBB\xBF,\xEF\xBB\xBF" "A-1\r\n");
    }
    // Checks both directions with one set of rows: the writer must give the expected bytes, and
    // the parser must give the fields back from them.
    void csvRecordsAreQuotedAsSpreadsheetsExpect()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, line);
        QCOMPARE(CsvFile::record(fields), line);
        // The first record becomes the header, so a dummy heading is put in front and the tested
        // record is row 0. The heading has one column while some records have two, so cells past
        // the header's width must be readable as well.
        const Sheet sheet = CsvFile::parse(QByteArray("h\r\n") + line, QStringLiteral("t"));
        QCOMPARE(sheet.rowCount(), 1);
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(sheet.cell(0, i), fields[i]);
    }

    // Guards against a writer and a parser that agree with each other on a wrong format, by
    // letting Python's csv module read the written bytes.
    void csvReadsByPythonsReaderAlike()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.csv"));
        // The rows cover a comma, a line break, quotes and a record whose fields are both empty,
        // which Python must still see as two fields.
        const QList<QStringList> rows = {{"档案类型", "档案号"}, {"文书", "A,1"}, {"文书", "多\n行\"引号\""}, {"", ""}};
        QByteArray bytes = CsvFile::byteOrderMark();
        for (const QStringList &row : rows)
            bytes += CsvFile::record(row);
        writeFile(path, bytes);
        // The utf-8-sig codec takes the byte order mark away, which would otherwise stick to the
        // first heading. With newline='' Python leaves line ends alone, so the break inside the
        // quoted field reaches the csv module unchanged.
        const Run read = python(QStringLiteral("import csv,json,sys\n"
                                               "print(json.dumps(list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))))"),
                                {path});
        QCOMPARE(read.code, 0);
        QCOMPARE(QString::fromUtf8(read.out).trimmed(),
                 QStringLiteral(R"([["\u6863\u6848\u7c7b\u578b", "\u6863\u6848\u53f7"], ["\u6587\u4e66", "A,1"], ["\u6587\u4e66", "\u591a\n\u884c\"\u5f15\u53f7\""], ["", ""]])")
                     .replace(QStringLiteral("\n"), QStringLiteral("\\n")));
    }

    // The same text is given once as GB18030 without a mark and once as UTF-8 with one. Decoding
    // must name the right encoding each time and hand back UTF-8.
    void csvInGb18030IsDetected()
    {
        const QString text = QStringLiteral("档案号,文件说明\r\nA-1,中文说明\r\n");
        QStringEncoder gb("GB18030");
        const CsvFile::Text decoded = CsvFile::decode(gb.encode(text));
        QCOMPARE(decoded.encoding, QStringLiteral("GB18030"));
        QCOMPARE(QString::fromUtf8(decoded.utf8), text);
        const CsvFile::Text utf8 = CsvFile::decode(CsvFile::byteOrderMark() + text.toUtf8());
        QCOMPARE(utf8.encoding, QStringLiteral("UTF-8"));
        QCOMPARE(QString::fromUtf8(utf8.utf8), text);
    }

    // Row numbers count records as a spreadsheet would, not lines of text, so that a message can
    // point the user to the row seen there.
    void csvBlankLinesAreNoRowsAndRowsKeepTheirNumbers()
    {
        // The records are 1 the header, 2 blank, 3 a with a break inside its quotes, 4 a lone
        // comma, 5 d,e. Records 2 and 4 hold no text and give no rows but still use up a number.
        // The row of d,e is therefore 5, though it stands on the sixth line of text.
        const Sheet sheet = CsvFile::parse("h1,h2\r\n\r\na,\"b\r\nc\"\r\n,\r\nd,e", QStringLiteral("t"));
        QCOMPARE(sheet.header, (QStringList{"h1", "h2"}));
        QCOMPARE(sheet.rowCount(), 2);
        QCOMPARE(sheet.rowNumber(0), 3);
        QCOMPARE(sheet.cell(0, 1), QStringLiteral("b\r\nc"));
        QCOMPARE(sheet.rowNumber(1), 5);
        QCOMPARE(sheet.cell(1, 0), QStringLiteral("d"));
    }

    // An open quote would swallow the rest of the file into one field, so the parse has to fail as
    // a whole, without returning the rows before it.
    void csvWithAQuoteNeverClosedIsRefused()
    {
        try {
            // The quote opens in record 3, and the message must name that row and not the end of
            // the text, where the parser notices that the quote is missing.
            CsvFile::parse("h\r\nok\r\n\"never closed\r\nmore", QStringLiteral("t"));
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below and fails the test too.
            QFAIL("no error");
        } catch (const ExchangeError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("第 3 行")), qPrintable(error.message()));
        }
    }

    // Writes a workbook, has openpyxl read it, then reads it back with the project's own reader,
    // so an error shared by writer and reader would still show.
    void xlsxReadsByOpenpyxlAndBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.xlsx"));
        // The values are chosen for what a workbook may spoil: & and <> need escaping in XML, 007
        // must stay text to keep its zeros, and the line break must stay inside its cell.
        const QList<QStringList> rows = {{"文书", "WS-1", "a&b.doc", "说明<有>标记", ""}, {"合同", "007", "", "多\n行", "注"}};
        qsizetype next = 0;
        // The writer pulls its rows: it calls the function until that returns false, and each call
        // that returns true must have filled in the cells of one row. The index next lives outside
        // the function so that it lasts from call to call.
        XlsxFile::write(
            path, QStringLiteral("档案目录"), {"档案类型", "档案号", "文件名", "文件说明", "参考说明"},
            [&](QStringList &cells) {
                if (next >= rows.size())
                    return false;
                cells = rows[next++];
                return true;
            },
            {QStringLiteral("测试&公司"), QDate(2026, 12, 22)});
        // openpyxl gives None for an empty cell, and "or ''" turns that into the empty text the
        // rows were written with.
        const Run read = python(
            QStringLiteral("import openpyxl,json,sys\nwb=openpyxl.load_workbook(sys.argv[1]); ws=wb.active\n"
                           "print(json.dumps([ws.title, ws.oddHeader.left.text, ws.oddHeader.right.text,"
                           " [[c.value or '' for c in r] for r in ws.iter_rows()]], ensure_ascii=False))"),
            {path});
        QVERIFY2(read.code == 0, read.err.constData());
        // In a page header & starts a formatting code, so the company's & has to be stored
        // doubled, and openpyxl returns it as stored. In the raw literal \n is a backslash and an
        // n, just as JSON prints the break.
        QCOMPARE(QString::fromUtf8(read.out).trimmed(),
                 QStringLiteral(R"(["档案目录", "测试&&公司", "2026年12月22日", [["档案类型", "档案号", "文件名", "文件说明", "参考说明"], ["文书", "WS-1", "a&b.doc", "说明<有>标记", ""], ["合同", "007", "", "多\n行", "注"]]])"));
        const Sheet sheet = XlsxFile::read(path);
        QCOMPARE(sheet.rowCount(), 2);
        QCOMPARE(sheet.cell(1, 3), QStringLiteral("多\n行"));
        QCOMPARE(sheet.cell(1, 1), QStringLiteral("007"));
    }

    // openpyxl stores texts in the shared string table and 12345 as a number, so the reader meets
    // both kinds of cell here.
    void xlsxWrittenByAnotherProgramReads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("o.xlsx"));
        // Writing to A4 directly leaves row 3 out of the sheet. A second sheet is added to show
        // that names are listed in order and that one can be chosen by name.
        const Run made = python(QStringLiteral("import openpyxl,sys\nwb=openpyxl.Workbook(); ws=wb.active; ws.title='一'\n"
                                               "ws.append(['档案号','文件说明']); ws.append([12345,'共享字符串']); ws['A4']='跳行'\n"
                                               "wb.create_sheet('二'); wb.save(sys.argv[1])"),
                                {path});
        QCOMPARE(made.code, 0);
        QCOMPARE(XlsxFile::sheetNames(path), (QStringList{"一", "二"}));
        const Sheet sheet = XlsxFile::read(path, QStringLiteral("一"));
        QCOMPARE(sheet.header, (QStringList{"档案号", "文件说明"}));
        QCOMPARE(sheet.rowCount(), 2);
        QCOMPARE(sheet.cell(0, 0), QStringLiteral("12345"));
        QCOMPARE(sheet.cell(0, 1), QStringLiteral("共享字符串"));
        // The absent row 3 gives no row, yet the next one keeps its number from the workbook:
        // index 1 is row 4.
        QCOMPARE(sheet.rowNumber(1), 4);
        QCOMPARE(sheet.cell(1, 0), QStringLiteral("跳行"));
    }

    // A workbook's strings stand for a UTF-16 unit by `_xHHHH_`, shared and inline alike; what
    // only looks like one stays as it is.
    void xlsxEscapedCharactersRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("e.xlsx"));
        const Run made = python(escapesScript(), {QStringLiteral("make"), path});
        QVERIFY2(made.code == 0, made.err.constData());
        const Sheet sheet = XlsxFile::read(path);
        // The strings land in the heading row, so one comparison covers them together. The
        // expected texts include some that still look like escapes, as the reader must decode a
        // string once and not decode the result again.
        QCOMPARE(sheet.header, (QStringList{QStringLiteral("A"), QStringLiteral("_x0041_"), QStringLiteral("_X0041_"),
                                            QStringLiteral("_x004_"), QStringLiteral("中\u0001"), QStringLiteral("B文"),
                                            QStringLiteral("éxA")}));
    }

    // What the export writes reads as the text stored to another reader that keeps to the
    // format's escapes.
    void xlsxTextIsStoredWithTheFormatsEscapes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.xlsx"));
        // A text that already looks like an escape needs its underscore escaped, so _x0041_ is
        // stored as _x005F_x0041_; unescaped it would read as A. The sixth text is harder: its
        // control character is stored as _x0001_, and that underscore would complete _x0041_
        // before it, unless the first underscore is escaped too.
        const QStringList texts = {QStringLiteral("_x0041_"), QStringLiteral("_x005F_"), QStringLiteral("__x0041__"),
                                   QStringLiteral("_X0041_"), QStringLiteral("\u0001\v"), QStringLiteral("_x0041\u0001"),
                                   QStringLiteral("档案_x4E2D_说明")};
        qsizetype next = 0;
        XlsxFile::write(
            path, QStringLiteral("S"), {QStringLiteral("文本")},
            [&](QStringList &cells) {
                if (next >= texts.size())
                    return false;
                cells = QStringList{texts[next++]};
                return true;
            },
            {QString(), QDate(2026, 12, 22)});
        const Run read = python(escapesScript(), {QStringLiteral("read"), path});
        QVERIFY2(read.code == 0, read.err.constData());
        QStringList got;
        for (const QJsonValue &value : QJsonDocument::fromJson(read.out).array())
            got << value.toString();
        // The reader's list starts with the heading, so that is put before the texts. Comparing
        // whole lists also catches a cell that is missing or added.
        QCOMPARE(got, QStringList{QStringLiteral("文本")} + texts);
    }

    // Each bad file gives its own clear message and no rows.
    void badFilesAreRefusedWithAReason_data()
    {
        // The first three files hold something other than their name says, and the message names
        // what was found. The others fail because their content is damaged, of an old format or
        // not recognised.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("csv named xlsx") << "a.xlsx" << QByteArray("档案号\r\nA\r\n") << "内容却是CSV 文本";
        // Lengths are given wherever the bytes are binary, because QByteArray would otherwise stop
        // at the first zero byte. Change the length together with the literal.
        QTest::newRow("workbook named csv") << "a.csv" << QByteArray("PK\x03\x04rest", 8) << "内容却是Excel 工作簿";
        QTest::newRow("picture named mdb") << "a.mdb" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "内容却是无法识别的数据";
        QTest::newRow("broken xlsx") << "b.xlsx" << QByteArray("PK\x03\x04\x14\0\0\0garbage", 16) << "Excel 文件已损坏";
        QTest::newRow("old excel") << "c.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10) << "旧版 Excel";
        QTest::newRow("broken access") << "d.mdb" << QByteArray("\0\1\0\0Standard Jet DB\0\0\0\0", 23) << "Access";
        QTest::newRow("unknown") << "e.dat" << QByteArray("\0\0\0\0", 4) << "不能识别该文件的格式";
        // The mark settles the encoding as UTF-8, so the stray FF must be refused with its row,
        // not taken as a sign of GB18030. The literal is split because the digit 1 would otherwise
        // belong to the hex escape.
        QTest::newRow("marked utf-8, a byte not") << "f.csv" << QByteArray("\xEF\xBB\xBF档案号\r\nA\xFF" "1\r\n")
                                                  << "第 2 行有不属于 UTF-8 的字节";
    }
    // Only a part of the message is compared, so the wording around it may change without touching
    // the rows.
    void badFilesAreRefusedWithAReason()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        try {
            // A refusal may come from recognising the file or from reading it, so both calls stand
            // in one try block.
            const SourceFile::Inspection inspection = SourceFile::inspect(path);
            SourceFile::read(path, inspection, {});
            QFAIL("no error");
        } catch (const ExchangeError &error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
    }

    // These archives open properly, but the XML inside them is wrong. The refusal must come from
    // checking the parts themselves.
    void xlsxPartsBrokenInsideAreRefused_data()
    {
        const QString oneSheet = QStringLiteral(R"(<sheet name="s" r:id="rId1" xmlns:r="r"/>)");
        // This closes sheetData and worksheet itself, because the script writes only their opening
        // tags. That lets another row leave them open on purpose.
        const QString cell = QStringLiteral(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>号</t></is></c></row></sheetData></worksheet>)");
        QTest::addColumn<QString>("sheets");
        QTest::addColumn<QString>("sheetData");
        QTest::addColumn<QString>("message");
        // The cell asks for shared string 7 while the archive has no string table, and the
        // worksheet breaks off unclosed. Either may be reported first, so the expected message is
        // left empty and only the common opening is checked.
        QTest::newRow("shared string past the table, unclosed")
            << oneSheet << QStringLiteral(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)") << QString();
        QTest::newRow("worksheet without a name")
            << QStringLiteral(R"(<sheet r:id="rId1" xmlns:r="r"/>)") << cell << QStringLiteral("其中有工作表没有名称");
        // With two sheets of one name, choosing by name could not tell them apart, so the file is
        // refused and the name quoted.
        QTest::newRow("two worksheets of one name")
            << oneSheet + oneSheet << cell << QStringLiteral("其中有两个工作表都叫“s”");
    }
    void xlsxPartsBrokenInsideAreRefused()
    {
        QFETCH(QString, sheets);
        QFETCH(QString, sheetData);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.xlsx"));
        // The parts are put into the zip as plain text, which allows XML that a workbook library
        // would not produce.
        const Run made = python(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                               "z.writestr('xl/workbook.xml','<workbook><sheets>'+sys.argv[2]+'</sheets></workbook>')\n"
                                               "z.writestr('xl/_rels/workbook.xml.rels','<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
                                               "z.writestr('xl/worksheets/sheet1.xml','<worksheet><sheetData>'+sys.argv[3])\n"
                                               "z.close()"),
                                {path, sheets, sheetData});
        QCOMPARE(made.code, 0);
        try {
            // Listing the names may already throw, so it is inside the try as well. If the list
            // were empty, value(0) would give an empty name instead of going out of range.
            XlsxFile::read(path, XlsxFile::sheetNames(path).value(0));
            QFAIL("no error");
        } catch (const ExchangeError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("Excel 文件已损坏，不能读取：") + message), qPrintable(error.message()));
        }
    }

    // Cells as a spreadsheet stores them: dates as day numbers under a date format, numbers
    // with all seventeen digits of the double. They read as the spreadsheet shows them.
    void xlsxDatesAndNumbersReadAsShown_data()
    {
        QTest::addColumn<QString>("cell"); // attributes and content of one <c>
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("shown");
        // The text goes straight after <c r="A2" in the worksheet, so it starts with the
        // attributes, closes the tag itself and goes on with the content. A cell without
        // attributes therefore begins with >.
        const auto row = [](const char *name, const char *cell, const char *shown, bool date1904 = false) {
            QTest::newRow(name) << QString::fromUtf8(cell) << date1904 << QString::fromUtf8(shown);
        };
        // The s attribute counts from zero into cellXfs of the styles below: 1 is format 14, a
        // built-in date, so day 45282 reads as 2023-12-22.
        row("short date", "s=\"1\"><v>45282</v>", "2023-12-22");
        row("date and time", "s=\"2\"><v>45282.5</v>", "2023-12-22 12:00:00");
        row("chinese custom date", "s=\"3\"><v>45282</v>", "2023-12-22");
        // The fraction is a part of the day, 0.75 × 24 = 18 hours. A value below 1 has no day to
        // show, so only the time appears.
        row("time of day", "s=\"4\"><v>0.75</v>", "18:00:00");
        row("chinese built-in date", "s=\"6\"><v>45282</v>", "2023-12-22");
        row("date with a locale", "s=\"7\"><v>45282</v>", "2023-12-22");
        // The 1900 system counts a 29 February 1900 that did not exist, as day 60. Days before it
        // need an offset that differs by one from later days: 59 is 31 + 28, the last of February.
        row("before March 1900", "s=\"1\"><v>59</v>", "1900-02-28");
        // The 1904 system starts 1462 days later, so 43820 + 1462 = 45282 is the same date as
        // above.
        row("1904 system", "s=\"1\"><v>43820</v>", "2023-12-22", true);
        // The time is less than a millisecond short of midnight. Rounding to the second must carry
        // into the date, or the result would be 24:00:00 or the day before.
        row("seconds rounded", "s=\"2\"><v>45282.999999999</v>", "2023-12-23 00:00:00");
        // Stored numbers carry up to seventeen digits, while a spreadsheet shows at most fifteen
        // significant ones. Rounded to fifteen, 2.2999999999999998 is 2.3.
        row("number with seventeen digits", "><v>2.2999999999999998</v>", "2.3");
        row("sum with binary noise", "><v>0.30000000000000004</v>", "0.3");
        row("integer", "><v>20231222001</v>", "20231222001");
        // Sixteen digits long but only fifteen of them significant, so rounding changes nothing,
        // and the number must not turn into exponent form.
        row("fifteen digits kept", "><v>1234567890123450</v>", "1234567890123450");
        row("exponent kept", "><v>1.5E-7</v>", "1.5E-7");
        // Style 5 is a number format containing [Red]. The d in that colour name must not be taken
        // for the day of a date format.
        row("number format, no date", "s=\"5\"><v>45282</v>", "45282");
        // Here 0 is an index into the shared strings, whose only entry is the text 45282. A date
        // format has no effect on text, so it must not become a date.
        row("text under a date format", "s=\"1\" t=\"s\"><v>0</v>", "45282");
        // The last day of the year 9999 is number 2958465. A larger number has no date to show and
        // stays a number.
        row("day number past 9999", "s=\"1\"><v>3000000</v>", "3000000");
    }
    void xlsxDatesAndNumbersReadAsShown()
    {
        QFETCH(QString, cell);
        QFETCH(bool, date1904);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.xlsx"));
        // The numbers 176 to 178 are defined here, while 14, 20, 22 and 57 are built in and have
        // to be known to the reader. The xf under cellStyleXfs is not counted by a cell's s;
        // counting it would shift every style by one.
        const QString styles = QStringLiteral(
            "<styleSheet><numFmts count=\"3\"><numFmt numFmtId=\"176\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
            "<numFmt numFmtId=\"177\" formatCode=\"0.00_);[Red]\\(0.00\\)\"/><numFmt numFmtId=\"178\" formatCode=\"[$-804]yyyy/m/d;@\"/></numFmts>"
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs><cellXfs count=\"8\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
            "<xf numFmtId=\"22\"/><xf numFmtId=\"176\"/><xf numFmtId=\"20\"/><xf numFmtId=\"177\"/><xf numFmtId=\"57\"/><xf numFmtId=\"178\"/></cellXfs></styleSheet>");
        // The archive has only the parts the reader needs, without a content types part, so the
        // reader must not insist on one. The 1904 flag goes into the workbook part, before the
        // sheets.
        const Run made = python(
            QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                           "z.writestr('xl/workbook.xml','<workbook>'+sys.argv[4]+'<sheets><sheet name=\"s\" r:id=\"rId1\" xmlns:r=\"r\"/></sheets></workbook>')\n"
                           "z.writestr('xl/_rels/workbook.xml.rels','<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
                           "z.writestr('xl/styles.xml',sys.argv[3])\n"
                           "z.writestr('xl/sharedStrings.xml','<sst><si><t>45282</t></si></sst>')\n"
                           "z.writestr('xl/worksheets/sheet1.xml','<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row>'"
                           "'<row r=\"2\"><c r=\"A2\" '+sys.argv[2]+'</c></row></sheetData></worksheet>')\n"
                           "z.close()"),
            {path, cell, styles, date1904 ? QStringLiteral("<workbookPr date1904=\"1\"/>") : QString()});
        QVERIFY2(made.code == 0, made.err.constData());
        const Sheet sheet = XlsxFile::read(path);
        QCOMPARE(sheet.rowCount(), 1);
        QCOMPARE(sheet.cell(0, 0), shown);
    }

    // Rows that each end far to the right: a file of a few kilobytes that would pad itself to
    // gigabytes is refused once the sheet holds its most cells; trailing empty cells cost nothing.
    void xlsxCellsFarRightAreBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.xlsx"));
        // Each row has a short text in column A and one cell in the column given, with nothing
        // between them. The row count, the column and the value come in as arguments, so one
        // script serves both cases.
        const QString writer = QStringLiteral(
            "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
            "z.writestr('xl/workbook.xml','<workbook><sheets><sheet name=\"s\" r:id=\"rId1\" xmlns:r=\"r\"/></sheets></workbook>')\n"
            "z.writestr('xl/_rels/workbook.xml.rels','<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
            "rows=int(sys.argv[2]);last=sys.argv[3]\n"
            "body=''.join('<row r=\"%d\"><c r=\"A%d\" t=\"inlineStr\"><is><t>R%d</t></is></c><c r=\"%s%d\"><v>%s</v></c></row>'%(i,i,i,last,i,sys.argv[4]) for i in range(1,rows+1))\n"
            "z.writestr('xl/worksheets/sheet1.xml','<worksheet><sheetData>'+body+'</sheetData></worksheet>')\n"
            "z.close()");
        // XFD is column 16384, so 2200 rows filled up to it would be 2200 × 16384, some 36 million
        // cells.
        QCOMPARE(python(writer, {path, QStringLiteral("2200"), QStringLiteral("XFD"), QStringLiteral("1")}).code, 0);
        // Shows that the file itself stays small, so its size on disk could not be the reason for
        // the refusal.
        QVERIFY(QFileInfo(path).size() < 64 * 1024);
        try {
            XlsxFile::read(path, QStringLiteral("s"));
            QFAIL("no error");
        } catch (const ExchangeError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("单元格超过")), qPrintable(error.message()));
        }

        // The same far cells left empty: every row read, its first cell whole.
        QCOMPARE(python(writer, {path, QStringLiteral("2200"), QStringLiteral("XFD"), QString()}).code, 0);
        const Sheet sheet = XlsxFile::read(path, QStringLiteral("s"));
        // Row 1 is the header, which leaves 2199 rows, and index 2198 is row 2200 of the sheet.
        QCOMPARE(sheet.rowCount(), qsizetype(2199));
        QCOMPARE(sheet.cell(2198, 0), QStringLiteral("R2200"));
        // The empty cell at XFD must not widen the row: one cell is held, not 16384.
        QCOMPARE(sheet.cellCount(2198), 1);
    }

    void accessSamplesReadInEveryFormat_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("firstValue");
        QTest::newRow("jet3") << "nwind.mdb" << "Shippers" << "CompanyName" << "Speedy Express";
        QTest::newRow("jet4") << "DateTestDatabase.mdb" << "DateTest" << "IDCol" << "1";
        QTest::newRow("ace12") << "ASampleDatabase.accdb" << "Asset Items" << "Asset No" << "30050";
    }
    void accessSamplesReadInEveryFormat()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, firstValue);
        const QString path = accessSample(file);
        // Inspection recognises the format from the file and lists its tables; reading then uses
        // that result with one table's name.
        const SourceFile::Inspection inspection = SourceFile::inspect(path);
        QCOMPARE(inspection.kind, SourceFile::Kind::Access);
        QVERIFY2(inspection.tables.contains(table), qPrintable(inspection.tables.join(',')));
        // Ordinary databases must not be mistaken for an old register, which is recognised by its
        // table names.
        QVERIFY(!SourceFile::isOldRegister(inspection.tables));
        const Sheet sheet = SourceFile::read(path, inspection, table);
        // The column is looked up by name, so the test does not rest on the order in which the
        // table lists its columns.
        const int at = int(sheet.header.indexOf(column));
        QVERIFY2(at >= 0, qPrintable(sheet.header.join(',')));
        QVERIFY(sheet.rowCount() > 0);
        QCOMPARE(sheet.cell(0, at), firstValue);
    }

    // The user's setting first, then the file's own code page, then that of old registers.
    void jet3CharsetComesFromTheHeader_data()
    {
        QTest::addColumn<QByteArray>("userSetting");
        QTest::addColumn<int>("headerCodePage");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("western file") << QByteArray() << 1252 << QByteArray("CP1252");
        QTest::newRow("chinese file") << QByteArray() << 936 << QByteArray("CP936");
        QTest::newRow("traditional chinese") << QByteArray() << 950 << QByteArray("CP950");
        // Code page 951 does not simply become CP951: the expected name is BIG5-HKSCS, so this
        // number needs a case of its own.
        QTest::newRow("hong kong") << QByteArray() << 951 << QByteArray("BIG5-HKSCS");
        // Zero means that the header names no code page, and CP936 is used then. The row below
        // ends there too, since iconv has no charset for 65535.
        QTest::newRow("none recorded") << QByteArray() << 0 << QByteArray("CP936");
        QTest::newRow("unknown to iconv") << QByteArray() << 65535 << QByteArray("CP936");
        QTest::newRow("user wins") << QByteArray("CP1251") << 1252 << QByteArray("CP1251");
        QTest::newRow("user wins over none") << QByteArray("GB18030") << 0 << QByteArray("GB18030");
        // A setting that iconv can't use is passed over, and the header's code page decides, as if
        // nothing had been set.
        QTest::newRow("unusable user setting") << QByteArray("NO-SUCH-CHARSET") << 1252 << QByteArray("CP1252");
    }
    void jet3CharsetComesFromTheHeader()
    {
        QFETCH(QByteArray, userSetting);
        QFETCH(int, headerCodePage);
        QFETCH(QByteArray, charset);
        QCOMPARE(AccessFile::jet3Charset(userSetting, headerCodePage), charset);
    }

    // nwind.mdb is a Jet 3 file of a Western system, its header says code page 1252.
    void jet3TextIsReadInTheFilesCodePage_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("table");
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QStringLiteral("Océano Atlántico Ltda.")
                                     << QStringLiteral("Umsätze");
        // MDBICONV chooses the charset of the library's output. The reader has to give the same
        // text whatever the user has set there.
        QTest::newRow("other output charset") << QByteArray("MDBICONV") << QByteArray("ISO-8859-1")
                                              << QStringLiteral("Océano Atlántico Ltda.") << QStringLiteral("Umsätze");
        // Reading the same bytes as CP1251 shows that the user's setting really takes effect: E9
        // is é in CP1252 but й in CP1251, and likewise E4 turns ä into д.
        QTest::newRow("user's code page") << QByteArray("MDB_JET3_CHARSET") << QByteArray("CP1251")
                                          << QStringLiteral("Ocйano Atlбntico Ltda.") << QStringLiteral("Umsдtze");
    }
    void jet3TextIsReadInTheFilesCodePage()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, company);
        QFETCH(QString, table);
        if (!variable.isEmpty())
            qputenv(variable.constData(), value);
        // A failing check returns from the slot at once, so a guard unsets the variable on the way
        // out. Left set, it would change how later tests in this process read their samples.
        const auto restore = qScopeGuard([&] {
            if (!variable.isEmpty())
                qunsetenv(variable.constData());
        });
        const QString path = accessSample(QStringLiteral("nwind.mdb"));
        // Table names go through the same conversion as cell text, so they are checked separately
        // from the records.
        QVERIFY2(AccessFile::tableNames(path).contains(table), qPrintable(AccessFile::tableNames(path).join(',')));
        const Sheet sheet = AccessFile::read(path, QStringLiteral("Customers"));
        const int at = int(sheet.header.indexOf(QStringLiteral("CompanyName")));
        QVERIFY(at >= 0);
        QStringList companies;
        for (qsizetype row = 0; row < sheet.rowCount(); ++row)
            companies << sheet.cell(row, at);
        QVERIFY2(companies.contains(company), qPrintable(companies.filter(QStringLiteral("Oc")).join(',')));
    }

    void accessFileHeldOpenElsewhereIsNoticed()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("register.mdb"));
        // The lock file has to lie beside the database, and the shared samples are read-only. A
        // link in a temporary folder gives the sample a place where one can be made, and the lock
        // must be looked for beside the link, not beside its target.
        QVERIFY(QFile::link(accessSample(QStringLiteral("DateTestDatabase.mdb")), link));
        QCOMPARE(SourceFile::inspect(link).lockFile, QString());
        // The lock file has the database's base name with the ending ldb; finding it is enough,
        // its content does not matter here.
        writeFile(dir.filePath(QStringLiteral("register.ldb")), "lock");
        QCOMPARE(SourceFile::inspect(link).lockFile, dir.filePath(QStringLiteral("register.ldb")));
    }

    void progressIsReportedAndCanStopAParse()
    {
        QByteArray text = "档案号\r\n";
        // So many rows make the parser report several times; with a short text the check for more
        // than one call could fail.
        for (int i = 0; i < 50000; ++i)
            text += "N" + QByteArray::number(i) + "\r\n";
        qint64 calls = 0, last = 0;
        // The function's result says whether to go on. Returning the comparison also checks the
        // total: with a wrong one the parse would be cancelled and the exception would fail the
        // test.
        const Sheet sheet = CsvFile::parse(text, QStringLiteral("t"), [&](qint64 done, qint64 total) {
            ++calls;
            last = done;
            return total == text.size();
        });
        QCOMPARE(sheet.rowCount(), 50000);
        QVERIFY(calls > 1);
        QVERIFY(last > 0);
        // Refusing at the first report must end in ExchangeCancelled, a type of its own, so that
        // callers can tell a stop by the user from a bad file.
        QVERIFY_THROWS_EXCEPTION(ExchangeCancelled,
                                 CsvFile::parse(text, QStringLiteral("t"), [](qint64, qint64) { return false; }));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in a source file and not in
// a header.
DOSSIVA_TEST(TestFiles)
#include "test_files.moc"
