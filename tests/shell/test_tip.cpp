/*
 * Tests the tip window: how the bytes of a tips file become a list of tips, what is shown without
 * a file, and how the window stores its start-up option and its position. LoadTips decodes and
 * splits a file, and cmdNextTip_Click draws a tip that tips() and currentTip() let a test check.
 * The later tests open the window inside the main window's MDI area, where focus, closing keys and
 * position matter. Constructing frmTip already looks for a tips file and writes the start-up
 * option, so settings and application state must be ready before it.
 */
#include "ShellFixture.h"
#include "TestSupport.h"

#include "app/Register.h"
#include "app/Settings.h"
#include "shell/frmTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QMdiArea>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString tipText(frmTip &tip)
{
    return tip.findChild<QLabel *>(QStringLiteral("lblTipText"))->text();
}

// GB18030 is not among the values of QStringConverter::Encoding, so the encoder is asked for by
// name.
QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// The encoder writes no byte order mark by default; rows that need one put U+FEFF at the start of
// the text, and it is encoded in the byte order chosen.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

} // namespace

class TipTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
    }

    void linesBecomeTips_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("tips");
        QTest::newRow("one line") << QByteArray("按 F5 打开档案仓库。\r\n")
                                  << QStringList{"按 F5 打开档案仓库。"};
        // The end of the file ends a tip as a line end does, while a line end at the very end adds
        // no empty tip after it, as the row above shows.
        QTest::newRow("last line without its end")
            << QByteArray("第一条\r\n第二条") << QStringList{"第一条", "第二条"};
        // Three line ends give three tips: the empty middle line counts, and nothing follows the
        // last.
        QTest::newRow("empty line is a tip") << QByteArray("甲\r\n\r\n乙\r\n") << QStringList{"甲", "", "乙"};
        QTest::newRow("line ends of other systems")
            << QByteArray("甲\n乙\r丙") << QStringList{"甲", "乙", "丙"};
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF提示一\r\n提示二") << QStringList{"提示一", "提示二"};
        QTest::newRow("GB18030") << gb18030(QStringLiteral("档案号必须唯一\r\n按 F9 退出"))
                                 << QStringList{"档案号必须唯一", "按 F9 退出"};
        QTest::newRow("UTF-16 with BOM")
            << utf16(QStringLiteral("\uFEFF档案号必须唯一\r\n按 F9 退出"), QStringConverter::Utf16LE)
            << QStringList{"档案号必须唯一", "按 F9 退出"};
        QTest::newRow("UTF-16 big-endian with BOM")
            << utf16(QStringLiteral("\uFEFF甲\r\n乙"), QStringConverter::Utf16BE) << QStringList{"甲", "乙"};
        // After the mark FF FE come the units D800, 0041, D83D and DE00. D800 has no second half
        // and becomes U+FFFD, 0041 is A, and D83D DE00 is the pair for U+1F600. The length 10 is
        // given because the bytes hold zeros, at which a plain literal would be cut.
        QTest::newRow("UTF-16 with half a character")
            << QByteArray("\xFF\xFE\x00\xD8\x41\x00\x3D\xD8\x00\xDE", 10)
            << QStringList{QStringLiteral("\uFFFDA\U0001F600")};
        // An empty file loads with success and yields no tips; that is not the same as a missing
        // file.
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void linesBecomeTips()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, tips);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Kbr"));
        {
            // The inner block closes the file, and so flushes it, before LoadTips reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        frmTip tip;
        // The text the constructor left. An empty file must not replace it.
        const QString before = tipText(tip);
        QVERIFY(tip.LoadTips(path));
        QCOMPARE(tip.tips(), tips);
        // Every draw shows one of the tips; a one-line file always shows its line.
        for (int i = 0; i < 12; ++i) {
            // The checks come before the click, so the first round looks at what LoadTips itself
            // drew and the other eleven at the button's draws.
            if (tips.isEmpty()) {
                QCOMPARE(tipText(tip), before);
                QCOMPARE(tip.currentTip(), 0);
            } else {
                // currentTip() counts from 1, with 0 for no tip: tip 1 is tips.at(0).
                QVERIFY(tip.currentTip() >= 1 && tip.currentTip() <= tips.size());
                QCOMPARE(tipText(tip), tips.at(tip.currentTip() - 1));
            }
            tip.cmdNextTip_Click();
        }
    }

    void missingFileExplainsItself()
    {
        // The constructor would load a tips file lying in the program folder, and the explanation
        // expected below would not appear.
        QVERIFY2(!QFile::exists(programFolder() + QStringLiteral("/File.Kbr")),
                 "the test folder holds a tips file");
        frmTip tip;
        const QString expected =
            QStringLiteral("File.Kbr 文件未找到？\n\n使用记事本，创建一个名为 File.Kbr "
                           "的文本文件，其中每行一个技巧。 然后，放在应用程序所在目录下。");
        QCOMPARE(tipText(tip), expected);
        QVERIFY(tip.tips().isEmpty());
        // With no tips to draw from, the button must leave the explanation standing.
        tip.cmdNextTip_Click();
        QCOMPARE(tipText(tip), expected);

        QTemporaryDir dir;
        // Three ways to have no file: no path at all, a name that is not in the folder, and a
        // folder in place of a file.
        QVERIFY(!tip.LoadTips(QString()));
        QVERIFY(!tip.LoadTips(dir.filePath(QStringLiteral("File.Kbr"))));
        QVERIFY(!tip.LoadTips(dir.path())); // a folder is no tips file
    }

    // The shipped file: UTF-8, CR LF, a real tip on every line.
    void shippedTipsFile()
    {
        const QString path = QStringLiteral(DOSSIVA_PROGRAM_DIR "/File.Kbr");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The count comparison below cannot see a doubled CR: "a\r\r\n" has one LF and one CR LF,
        // and the counts agree. Hence this check of its own.
        QVERIFY(!bytes.contains("\r\r"));
        // Equal counts mean that no LF stands without a CR before it.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        frmTip tip;
        QVERIFY(tip.LoadTips(path));
        QVERIFY(tip.tips().size() >= 15);
        for (const QString &line : tip.tips()) {
            QVERIFY2(line.trimmed().size() >= 8, qPrintable(line));
            // A replacement character would mean that some bytes of the line did not decode.
            QVERIFY2(!line.contains(QChar::ReplacementCharacter), qPrintable(line));
        }
    }

    void loadingTicksAndStoresTheOption_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("missing") << QString();
        QTest::newRow("0") << QStringLiteral("0");
        QTest::newRow("-1") << QStringLiteral("-1");
    }
    void loadingTicksAndStoresTheOption()
    {
        QFETCH(QString, stored);
        // A null string stands for "nothing stored"; writing it would create the entry whose
        // absence that row is about.
        if (!stored.isNull())
            Settings::write(Settings::ShowTipsAtStartup, stored);
        frmTip tip;
        auto *box = tip.findChild<QCheckBox *>(QStringLiteral("chkLoadTipsAtStartup"));
        // The box is ticked whatever was stored, "0" included, and the checks below expect "1" to
        // have been written by then.
        QVERIFY(box->isChecked());
        const QString app = Settings::executableApp();
        // Reads by the literal section and key instead of the Settings constant, so a change of
        // the stored names shows here.
        const auto option = [&] {
            return Settings::read(app, QStringLiteral("Options"), QStringLiteral("Show Tips at Startup"));
        };
        QCOMPARE(option(), QStringLiteral("1"));
        box->click();
        QCOMPARE(option(), QStringLiteral("0"));
        box->click();
        QCOMPARE(option(), QStringLiteral("1"));
    }

    void readmeLink_data()
    {
        QTest::addColumn<bool>("editorStarts");
        QTest::newRow("editor starts") << true;
        QTest::newRow("no editor") << false;
    }
    void readmeLink()
    {
        QFETCH(bool, editorStarts);
        // The folder has a space and ends in a slash: the path must reach the editor as one
        // argument, with no second slash before Readme.txt.
        appState().AppFolder = QStringLiteral("/home/user/start folder/");
        ScriptedDesktop desk;
        desk.programsStart = editorStarts;
        ScriptedMessages msgs;
        if (!editorStarts)
            msgs.expect([](const MessageBox::Message &m) {
                QCOMPARE(m.text, QStringLiteral("Windows 的 Notepad 没有安装!"));
                QCOMPARE(m.title, QStringLiteral("错误"));
                QCOMPARE(m.icon, MessageBox::Icon::Critical);
                QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
            });
        frmTip tip;
        tip.show();
        QTest::mouseClick(tip.findChild<QLabel *>(QStringLiteral("Label2")), Qt::LeftButton);
        QCOMPARE(desk.calls.size(), 1);
        QCOMPARE(desk.calls[0].what, QStringLiteral("editor"));
        QCOMPARE(desk.calls[0].arguments, QStringList{"/home/user/start folder/Readme.txt"});
        QVERIFY(msgs.allAnswered());
        // The link leaves the tip window open whether or not the editor starts.
        QVERIFY(tip.isVisible());
    }

    // OK, Enter and Esc close the inner window and store its place.
    // The focus starts on the default button, so that Space closes the window as Enter does
    // instead of clearing the start-up box; Tab goes on in the order the window is read.
    void focusStartsOnOK()
    {
        appState().CurrentAuthority = QStringLiteral("超级权限");
        // Stops the main window from opening the tip by itself, so the one found below comes from
        // MnuTip_Click.
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        MainWindowGuard main;
        main->resize(800, 600);
        main->show();
        // QApplication::focusWidget() is null while no window of the program is active.
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        main->MnuTip_Click();
        QWidget *tip = Windows::findInner(QStringLiteral("frmTip"));
        QVERIFY(tip);
        QStringList order;
        // The name is noted before Tab is pressed, so the first entry is where the focus started.
        for (int i = 0; i < 3; ++i) {
            order << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{QStringLiteral("cmdOK"), QStringLiteral("cmdNextTip"),
                                     QStringLiteral("chkLoadTipsAtStartup")}));
        // "0" was written above; opening the tip stored "1", and the Tab presses have not unticked
        // the box.
        QCOMPARE(Settings::read(Settings::ShowTipsAtStartup), QStringLiteral("1"));
    }

    void closeKeysStorePosition_data()
    {
        QTest::addColumn<int>("key"); // 0: a click on OK
        QTest::newRow("OK") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void closeKeysStorePosition()
    {
        QFETCH(int, key);
        appState().CurrentAuthority = QStringLiteral("超级权限");
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        MainWindowGuard main;
        main->resize(800, 600);
        main->show();
        main->MnuTip_Click();
        QPointer<QWidget> tip = Windows::findInner(QStringLiteral("frmTip"));
        QVERIFY(tip);
        // The tip is the content of an MDI subwindow, its parent, and it is the subwindow that has
        // a place in the area.
        tip->parentWidget()->move(45, 30);
        if (key == 0)
            tip->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        else
            QTest::keyClick(tip.data(), Qt::Key(key));
        flushDeletes();
        QVERIFY(!tip);
        QVERIFY(main->mdiArea()->subWindowList().isEmpty());
        const QString app = Settings::executableApp();
        // The position is stored at 15 units to the pixel: 45 x 15 = 675, and 30 x 15 = 450 for
        // the top. Opening the window again must turn them back into (45, 30).
        QCOMPARE(Settings::read(app, QStringLiteral("Tip"), QStringLiteral("Left")), QStringLiteral("675"));
        QCOMPARE(Settings::read(app, QStringLiteral("Tip"), QStringLiteral("Top")), QStringLiteral("450"));

        // Opened again, it stands where it was left.
        main->MnuTip_Click();
        QCOMPARE(Windows::findInner(QStringLiteral("frmTip"))->parentWidget()->pos(), QPoint(45, 30));
    }
};

DOSSIVA_TEST(TipTest)
#include "test_tip.moc"
