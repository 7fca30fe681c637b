// Reading files: plain text in either encoding, pictures and PDFs through the helper.
#include "DocumentFixtures.h"
#include "TestSupport.h"

#include "documents/DocumentReading.h"
#include "documents/reader/Readers.h"

#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The texts are joined with a newline between pages, so a phrase that runs over a page break is
// not found in the result; the callers here all expect a single page.
QString joined(const DocumentReading::Result &result)
{
    QStringList texts;
    for (const DocumentStore::Page &page : result.pages)
        texts << page.text;
    return texts.join(QLatin1Char('\n'));
}

// WriteOnly empties an existing file, so the rows of a test can share one name. The file closes as
// the function returns, which puts the bytes on disk before a read starts. A failed or short write
// makes the sizes differ and gives false.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The helper path and the time limits are settings of the whole process. A test that changes them
// puts them back straight after its read and before its first check, because a failing QCOMPARE or
// QVERIFY returns at once and would leave the later tests with the wrong helper.
class TestReading : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Passed to the reads as their flag and const, so it stays false for the whole run and no
    // result here depends on it changing.
    const std::atomic<bool> m_go{false};

    // Only builds a path inside the temporary folder; nothing is created, which is why it also
    // serves for files that are meant to be absent.
    QString file(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, before any test, so each read finds the real helper unless the test sets its
        // own. The directory is a string literal that the preprocessor joins to the program's
        // name.
        DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"));
        QVERIFY(m_dir.isValid());
    }

    void textFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("pages");
        const QString text = QStringLiteral("档案馆的合同\nEnglish line");
        QStringEncoder gb18030("GB18030");
        QTest::newRow("utf-8") << text.toUtf8() << QStringList{text};
        // The three marking bytes must be dropped in decoding: the expected text is the same as in
        // the row without them.
        QTest::newRow("utf-8 with its mark")
            << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << QStringList{text};
        QTest::newRow("gb18030") << QByteArray(gb18030.encode(text)) << QStringList{text};
        // 𠀀 takes four bytes in GB18030 and two UTF-16 units in a QString, so a decoder that
        // handles only two-byte characters fails here. The form feed parts the pages and belongs
        // to neither.
        const QString outside = QStringLiteral("𠀀字") + QStringLiteral("\f第二页");
        QTest::newRow("gb18030 outside the BMP, two pages")
            << QByteArray(QStringEncoder("GB18030").encode(outside))
            << QStringList{QStringLiteral("𠀀字"), QStringLiteral("第二页")};
        // An empty file is a success with one page of empty text, not a failure and not a list
        // without pages.
        QTest::newRow("empty") << QByteArray() << QStringList{QString()};
        // Texts that start as a picture's mark does.
        for (const QString &start : {QStringLiteral("BMW 合同"), QStringLiteral("MM公司"), QStringLiteral("II*号"),
                                     QStringLiteral("GIF8图")})
            QTest::newRow(qPrintable(start)) << start.toUtf8() << QStringList{start};
    }
    void textFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, pages);
        const QString path = file(QStringLiteral("text.txt"));
        QVERIFY(writeBytes(path, bytes));
        const DocumentReading::Result result = DocumentReading::read(path, m_go);
        QCOMPARE(result.failure, QString());
        QStringList read;
        for (const DocumentStore::Page &page : result.pages)
            read << page.text;
        QCOMPARE(read, pages);
        // The last page's number equals the count of pages, 2 for the text with a form feed, so
        // numbering starts at 1. last() needs a page to be there; the comparison above ensures it,
        // since each row expects at least one.
        QCOMPARE(result.pages.last().number, int(pages.size()));
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The length is given because the bytes hold a zero, at which the constructor would
        // otherwise stop: four control bytes and the seven of "garbage" make 11.
        QTest::newRow("binary") << QByteArray("\x01\x02\x00\x03garbage", 11)
                                << QStringLiteral("不是能够读取文字的文件类型");
        // Eight bytes of PNG signature, four of chunk length and the four letters IHDR make 16.
        // The length field says 13 bytes follow, but the file ends there, so it is known as a
        // picture and then fails to decode.
        QTest::newRow("a picture cut short") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                             << QStringLiteral("图像文件已损坏或格式不能识别");
        QTest::newRow("a PDF of rubbish")
            << QByteArray("%PDF-1.4\nrubbish") << QStringLiteral("PDF文件已损坏，不能读取");
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The name has no suffix, so the three different reasons can come only from the content.
        const QString path = file(QStringLiteral("bad"));
        QVERIFY(writeBytes(path, bytes));
        const DocumentReading::Result result = DocumentReading::read(path, m_go);
        QCOMPARE(result.failure, reason);
        QVERIFY(result.pages.isEmpty());
        QCOMPARE(DocumentReading::read(file(QStringLiteral("none")), m_go).failure,
                 QStringLiteral("文件没有找到"));
    }

    // What a register's file name may point at besides a file: refused at once, never read
    // for ever or waited on.
    void specialFiles()
    {
        // Opening a pipe for reading waits until somebody opens it for writing, and nobody does
        // here. A reader that opened it in the plain way would hang the test.
        const QString fifo = file(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The link has to be judged by what it leads to: taken as a mere name in the folder, it
        // would open a source of bytes without end.
        const QString link = file(QStringLiteral("zero-link"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), link));
        for (const QString &path : {QStringLiteral("/dev/zero"), fifo, link, m_dir.path()}) {
            const DocumentReading::Result result = DocumentReading::read(path, m_go);
            QCOMPARE(result.failure, QStringLiteral("不是一个文件"));
            QVERIFY(result.pages.isEmpty());
        }
    }

    // A helper that keeps handing on pages is ended after the time a file may take in all.
    void helperThatNeverEnds()
    {
        const QString script = file(QStringLiteral("endless-helper"));
        // Each round hands on a page line with the number and the length 1, then one letter as its
        // text. At about ten pages a second the helper is neither silent for long nor near the
        // page count refused further down, so only the limit on the whole time can end it.
        QVERIFY(writeBytes(
            script, "#!/bin/sh\ni=1\nwhile :; do printf 'page %d 1\\na' $i; i=$((i+1)); sleep 0.1; done\n"));
        // writeBytes makes a file without the right to execute, and the script could not be
        // started without it.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DocumentReading::setHelperPath(script);
        // The first limit stays at a minute so that the second, one second for the whole file, is
        // the one that runs out.
        DocumentReading::setTimeLimits(60 * 1000, 1000);
        // No file of this name is made. The script ignores its argument, and the expected reason
        // can come back only because a missing file is left for the helper to report.
        const DocumentReading::Result result = DocumentReading::read(file(QStringLiteral("any")), m_go);
        DocumentReading::setTimeLimits(300 * 1000, 60 * 60 * 1000);
        DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"));
        QCOMPARE(result.failure, QStringLiteral("读取时间太长，已经停止"));
        QVERIFY(result.pages.isEmpty());
    }

    // A helper that dies half-way is a failure of that file, said so, never a hang.
    void helperThatDies()
    {
        const QString script = file(QStringLiteral("dying-helper"));
        // The page line promises a length of 100, three letters follow, and then the shell kills
        // itself with a signal. Neither the rest of the page nor the closing "done" arrives.
        QVERIFY(writeBytes(script.toUtf8(), "#!/bin/sh\nprintf 'page 1 100\\nabc'\nkill -SEGV $$\n"));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DocumentReading::setHelperPath(script);
        const DocumentReading::Result result = DocumentReading::read(file(QStringLiteral("any")), m_go);
        DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"));
        QCOMPARE(result.failure, QStringLiteral("读取程序意外中止"));
    }

    // What a helper hands on that none of ours would: refused as it comes, never kept
    // piling up in the program until the time runs out.
    void helperHandingOnGarbage_data()
    {
        QTest::addColumn<QByteArray>("script");
        // Three million letters without a line end, then a minute of silence. exec puts sleep in
        // the shell's place, so ending the helper's process ends the sleep too.
        QTest::newRow("a line without end")
            << QByteArray("head -c 3000000 /dev/zero | tr '\\0' x\nexec sleep 60\n");
        // Each of the 2001 pages is well formed and empty, so it is their count that has to be
        // refused, not their size.
        QTest::newRow("more pages than a file gives") << QByteArray(
            "i=1\nwhile [ $i -le 2001 ]; do printf 'page %d 0\\n' $i; i=$((i+1)); done\nexec sleep 60\n");
        // Both pages are complete and "done" closes the output, which leaves the repeated number 1
        // as the only ground for refusal.
        QTest::newRow("a page twice") << QByteArray("printf 'page 1 1\\napage 1 1\\nbdone\\n'\n");
        QTest::newRow("a page number that is none") << QByteArray("printf 'page x 1\\nadone\\n'\n");
        // "done" closes the output, so the million bytes after it must lead to a refusal even
        // though no page was wrong.
        QTest::newRow("more after the end")
            << QByteArray("printf 'done\\n'\nhead -c 1000000 /dev/zero\nexec sleep 60\n");
    }
    void helperHandingOnGarbage()
    {
        QFETCH(QByteArray, script);
        const QString helper = file(QStringLiteral("garbage-helper"));
        QVERIFY(writeBytes(helper, "#!/bin/sh\n" + script));
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DocumentReading::setHelperPath(helper);
        // Twenty seconds in all is less than the scripts' sleep of sixty. Garbage that was merely
        // waited out would end with the reason for a time limit, not the one expected below, so
        // the check also shows that the refusal came from the content.
        DocumentReading::setTimeLimits(60 * 1000, 20 * 1000);
        const DocumentReading::Result result = DocumentReading::read(file(QStringLiteral("any")), m_go);
        DocumentReading::setTimeLimits(300 * 1000, 60 * 60 * 1000);
        DocumentReading::setHelperPath(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"));
        QCOMPARE(result.failure, QStringLiteral("读取程序意外中止"));
        QVERIFY(result.pages.isEmpty());
    }

    // A helper whose program is gone (ended, crashed, killed) ends as well: a file that keeps
    // a library busy for ever must not keep it reading for nobody.
    void helperEndsWithItsProgram()
    {
        const QString path = file(QStringLiteral("alone.png"));
        QVERIFY(DocumentFixtures::page().save(path));
        QProcess helper;
        // The helper is started directly, not through DocumentReading, so that the test holds the
        // helper's input itself and can close it.
        helper.start(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-read"), {path});
        QVERIFY(helper.waitForStarted());
        helper.closeWriteChannel(); // what the program's end does to the helper's input
        QVERIFY(helper.waitForFinished(60 * 1000));
        // A reading carried to its end is closed by "done". Its absence shows that the helper
        // stopped because its input closed, not because it had finished the page.
        QVERIFY(!helper.readAllStandardOutput().contains("done"));
    }

    void pdfWithTextLayer()
    {
        const QString path = file(QStringLiteral("text.pdf"));
        QVERIFY(DocumentFixtures::writePdf(path, true));
        const DocumentReading::Result result = DocumentReading::read(path, m_go);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.pages.size(), 1);
        const QString text = joined(result);
        // Each line is looked for by itself, so the order of the lines and the spacing between
        // them are left open.
        for (const QString &line : DocumentFixtures::pageLines())
            QVERIFY2(text.contains(line), qPrintable(text));
    }

    // The pages recognised: the text of a clean page is found; a page with no text layer
    // in a PDF is drawn and recognised.
    void recognisedPages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tilted");
        QTest::addColumn<bool>("darkHeading");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QSize>("size");
        const QSize slip(1100, 420);
        QTest::newRow("clean PNG") << QStringLiteral("page.png") << false << false << 44 << slip;
        QTest::newRow("tilted, speckled BMP") << QStringLiteral("page.bmp") << true << false << 44 << slip;
        QTest::newRow("clean TIFF") << QStringLiteral("page.tif") << false << false << 44 << slip;
        QTest::newRow("PDF without text layer") << QStringLiteral("scan.pdf") << false << false << 44 << slip;
        QTest::newRow("first line white on black, grey PNG")
            << QStringLiteral("dark.png") << false << true << 44 << slip;
        // Pages are brought to the engine's reading size: small print stays as it is.
        QTest::newRow("small print, 5 pt, PNG")
            << QStringLiteral("small.png") << false << false << 21 << slip;
        // The point sizes in the row names follow from 300 pixels to the inch: 88 * 72 / 300 is
        // about 21 points, and the 21 pixels of the row above make about 5.
        QTest::newRow("large print, 21 pt, PNG")
            << QStringLiteral("large.png") << false << false << 88 << slip;
        // A4 at 600 dpi: more than Qt reads of a picture unless told.
        QTest::newRow("A4 at 600 dpi, PNG")
            << QStringLiteral("a4.png") << false << false << 88 << QSize(2480, 3508);
    }
    void recognisedPages()
    {
        QFETCH(QString, name);
        QFETCH(bool, tilted);
        QFETCH(bool, darkHeading);
        QFETCH(int, pixelSize);
        QFETCH(QSize, size);
        const QString path = file(name);
        QImage clean = DocumentFixtures::page(DocumentFixtures::pageLines(), size, pixelSize);
        if (darkHeading) {
            // The only 档案馆 of the page is on the dark band.
            QPainter painter(&clean);
            // The band covers x 40 to 1059 and y 30 to 119 and blots out what was drawn there. The
            // check for 档案馆 below can then succeed only if white writing on black is read.
            painter.fillRect(QRect(40, 30, 1020, 90), Qt::black);
            painter.setFont(DocumentFixtures::pageFont());
            painter.setPen(Qt::white);
            painter.drawText(70, 90, DocumentFixtures::ChineseLines.first());
            // The painter has to let go of the image before the next line replaces it; an image
            // must not be reassigned while it is being painted on.
            painter.end();
            clean = clean.convertToFormat(QImage::Format_Grayscale8);
        }
        // The PDF row does not use the image made above: writePdf draws its own page, here without
        // a text layer. For the others the suffix of the name decides the format that save writes.
        if (name.endsWith(QLatin1String(".pdf")))
            QVERIFY(DocumentFixtures::writePdf(path, false));
        else
            QVERIFY((tilted ? DocumentFixtures::tilted(clean) : clean).save(path));
        const DocumentReading::Result result = DocumentReading::read(path, m_go);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.pages.size(), 1);
        QCOMPARE(result.pages.first().number, 1);
        const QString text = joined(result);
        // The expected lines are joined without a separator. The rate is only logged and has no
        // limit to meet; what can fail the test are the checks around it.
        const double rate =
            DocumentFixtures::characterErrorRate(DocumentFixtures::pageLines().join(QString()), text);
        qInfo("%s: character error rate %.1f%%", qPrintable(name), rate * 100);
        // A tilted page has to give one page without a failure, but its words are not checked.
        if (!tilted) {
            QVERIFY2(text.contains(QStringLiteral("档案馆")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("archive")), qPrintable(text));
        }
    }

    void tidyRecognised_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("tidy");
        QTest::newRow("blanks between Han characters go")
            << QStringLiteral("档 案  馆") << QStringLiteral("档案馆");
        // Three blanks between Latin words shrink to one, and the single blank between a word and
        // a Han character stays.
        QTest::newRow("blanks between words stay, one")
            << QStringLiteral("the   archive 档案") << QStringLiteral("the archive 档案");
        // Blanks at the ends of a line, the empty line and the last line end all go, while the
        // break between the two lines with text is kept.
        QTest::newRow("blank lines and line ends")
            << QStringLiteral(" 一 行 \n\n 二\n") << QStringLiteral("一行\n二");
        QTest::newRow("Han punctuation") << QStringLiteral("合同 ， 文本") << QStringLiteral("合同，文本");
    }
    void tidyRecognised()
    {
        QFETCH(QString, raw);
        QFETCH(QString, tidy);
        // Called directly on strings, so these rows need neither a file nor the helper.
        QCOMPARE(Readers::tidyRecognised(raw), tidy);
    }
};

DOSSIVA_TEST(TestReading)
#include "test_reading.moc"
