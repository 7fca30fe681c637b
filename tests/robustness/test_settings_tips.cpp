/*
 * Feeds the program settings and tip files that it would not write itself, and checks that windows
 * still come up at a usable size and place and that tips remain readable text. The settings tests
 * store the value first and build the window afterwards, since the value is read while the window
 * comes up. Positions are judged in pixels against Farthest, while the splitter is judged in
 * twips, at 15 to the pixel. The tip tests write raw bytes to a temporary file, load it and step
 * through the result.
 */
#include "RobustnessSupport.h"

#include "accounts/frmLogin.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "config/NetData.h"
#include "records/frmNewForm.h"
#include "repository/frmManager.h"
#include "shell/frmMain.h"
#include "shell/frmTip.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <limits>
#include <memory>

namespace {

// The largest coordinate a window can have.
constexpr int Farthest = 16777215;
// The limit is spelled out above as 2^24 - 1, Qt's largest widget size, so that expected values do
// not come from the code under test. The build stops if the two ever differ.
static_assert(Farthest == Twips::MaxPixels);

// Stored values no writer of the program makes.
void addGarbageRows()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("letters") << QStringLiteral("abc");
    // Built from an empty literal, which gives an empty but not a null string.
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("sign only") << QStringLiteral("-");
    QTest::newRow("not a number") << QStringLiteral("nan");
    QTest::newRow("infinite") << QStringLiteral("inf");
    QTest::newRow("past an int") << QStringLiteral("99999999999999");
    QTest::newRow("far negative") << QStringLiteral("-99999999999999");
    // 400 nines lie far beyond the largest double, about 1.8e308, whereas the fourteen nines above
    // still fit a double and overflow only an int.
    QTest::newRow("past a double") << QString(400, QLatin1Char('9'));
    // Read as twips this is 600000 pixels: below Farthest, so a limit on the coordinate alone lets
    // it through.
    QTest::newRow("past the screen") << QStringLiteral("9000000");
    QTest::newRow("control characters") << QStringLiteral("\x01\x7f\t");
    QTest::newRow("full-width digits") << QStringLiteral("１２３");
}

// Both ends count as reachable. This tells only that a window can have the place, not that the
// place lies on a screen.
bool reachable(const QPoint &at)
{
    return qAbs(at.x()) <= Farthest && qAbs(at.y()) <= Farthest;
}

QByteArray inGb18030(const QString &text)
{
    // GB18030 is not one of Qt's built-in encodings, so the Qt in use must supply it, for instance
    // through ICU. encode returns an object tied to the encoder, and the QByteArray return type
    // forces the conversion while the encoder still exists.
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// Looks for halves of surrogate pairs. 𠀋 is stored as D840 DC0B; a text cut between the two ends
// in D840 and fails. An empty text passes.
bool wholeCharacters(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return false;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return false;
    }
    return true;
}

} // namespace

class SettingsAndTipsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
        // Written after the clearing, which would remove it. The test of the startup tip
        // overwrites it with its own value.
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
    }

    // A stored length past any screen (or past an int) converts to the farthest coordinate,
    // not to an overflow.
    void lengthsPastAnIntStayInRange_data()
    {
        QTest::addColumn<double>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("far right") << 1e14 << Farthest;
        QTest::newRow("far left") << -1e14 << -Farthest;
        // Divided by 15 this is exactly 2147483648, one more than the largest int.
        QTest::newRow("just past an int") << 15.0 * 2147483648.0 << Farthest;
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << Farthest;
        // NaN compares false with both limits, so a plain range check would not catch it; it has
        // to come out as 0.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
        QTest::newRow("ordinary") << 1500.0 << 100;
        QTest::newRow("ordinary negative") << -1500.0 << -100;
    }
    void lengthsPastAnIntStayInRange()
    {
        QFETCH(double, twips);
        QFETCH(int, pixels);
        QCOMPARE(Twips::toPixels(twips), pixels);
    }

    // The main window comes up with a size to see and a place a window can have.
    void mainWindowGeometryFromGarbage_data() { addGarbageRows(); }
    void mainWindowGeometryFromGarbage()
    {
        QFETCH(QString, value);
        for (const char *key : {"MainLeft", "MainTop", "MainWidth", "MainHeight"})
            Settings::write(Settings::TitleApp, QStringLiteral("Settings"), QString::fromLatin1(key), value);
        auto *main = new frmMain;
        // The owner deletes the window even when a failed check returns early.
        const std::unique_ptr<frmMain> owner(main);
        // Place and size are read before show, so they are the ones the constructor derived, not
        // ones the window system adjusted.
        QVERIFY2(reachable(main->pos()),
                 qPrintable(QStringLiteral("at %1,%2").arg(main->x()).arg(main->y())));
        QVERIFY(main->width() >= 200 && main->width() <= Farthest);
        QVERIFY(main->height() >= 150 && main->height() <= Farthest);
        main->show();
        QVERIFY(main->isVisible());
    }

    // Every window placed from its stored position: a place a window can have.
    void windowPositionsFromGarbage_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("value");
        const QStringList values{QStringLiteral("abc"), QStringLiteral("99999999999999"),
                                 QStringLiteral("-99999999999999"), QString(400, QLatin1Char('9')),
                                 QStringLiteral("1e400")};
        // Three windows by five values make fifteen rows. Cutting the label to 16 characters keeps
        // the 400 nines short and still distinct from the value of fourteen nines.
        for (const char *window : {"Login", "AddNew", "NetData"})
            for (const QString &value : values)
                QTest::addRow("%s %s", window, qPrintable(value.left(16)))
                    << QString::fromLatin1(window) << value;
    }
    void windowPositionsFromGarbage()
    {
        QFETCH(QString, window);
        QFETCH(QString, value);
        TestRegister reg;
        StubRepository repository;
        appState().CurrentType = QStringLiteral("合同");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        appState().RepositoryOpen = true;
        Settings::write(Settings::DatabasePath, reg.path());
        // The window's name doubles as the settings section, so the names in the data rows must be
        // the sections these windows read.
        for (const QString &key : {Settings::PositionLeft, Settings::PositionTop})
            Settings::write(Settings::executableApp(), window, key, value);
        ScriptedMessages msgs;
        // Declared after the register, the repository and the messages, so the window is destroyed
        // before the things it may still use.
        std::unique_ptr<QWidget> w;
        if (window == QLatin1String("Login"))
            w = std::make_unique<frmLogin>();
        else if (window == QLatin1String("AddNew"))
            w = std::make_unique<frmNewForm>();
        else
            w = std::make_unique<NetData>();
        w->show();
        QVERIFY2(reachable(w->pos()), qPrintable(QStringLiteral("at %1,%2").arg(w->x()).arg(w->y())));
    }

    // The repository's splitter from a stored value past any window: inside the window.
    void splitterFromGarbage_data() { addGarbageRows(); }
    void splitterFromGarbage()
    {
        QFETCH(QString, value);
        Settings::write(Settings::Split, value);
        TestRegister reg;
        StubFrame frame;
        frmManager w;
        w.resize(600, 400);
        w.show();
        // The bounds are in twips: 1500 is 100 pixels from the left, and a width of 600 pixels
        // gives 9000 as the upper end.
        QVERIFY2(w.handleLeft() >= 1500.0f && w.handleLeft() <= float(Twips::fromPixels(w.width())),
                 qPrintable(QString::number(w.handleLeft())));
        // The stored position could be in range without the layout following it, so the tree's
        // real width is checked too.
        auto *tree = w.findChild<QWidget *>(QStringLiteral("TreeView"));
        QVERIFY(tree->width() > 0 && tree->width() < w.width());
    }

    // The startup tip reads the option as a leading number: only 1 shows it.
    void startupTipFromGarbage_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("shown");
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks around one") << " 1 " << true;
        QTest::newRow("one with a fraction") << "1.0" << true;
        QTest::newRow("one and letters") << "1abc" << true;
        // A full-width one is a Unicode digit but not the ASCII 1, and must not count as the
        // number.
        QTest::newRow("full-width one") << "１" << false;
        QTest::newRow("past a double") << QString(400, QLatin1Char('9')) << false;
    }
    void startupTipFromGarbage()
    {
        QFETCH(QString, value);
        QFETCH(bool, shown);
        Settings::write(Settings::ShowTipsAtStartup, value);
        auto *main = new frmMain;
        const std::unique_ptr<frmMain> owner(main);
        main->show();
        main->activateWindow();
        // Waits until the window is active, so that a tip has had its chance to open before its
        // absence is accepted.
        QVERIFY(QTest::qWaitForWindowActive(main));
        QCOMPARE(Windows::findInner(QStringLiteral("frmTip")) != nullptr, shown);
        // subWindowList returns a copy, so deleting while looping does not disturb the iteration.
        // The tip goes here while the main window is still whole.
        for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
            delete sub;
    }

    // Any bytes make tips: whole characters, one of them shown; known texts come back exact.
    void tipsFromAnyBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("tips"); // empty: not known beforehand
        // 𠀋 and 😀 each take four bytes in UTF-8 and in GB18030 and two units in a QString, so a
        // decoder that works unit by unit would split them.
        const QString astral = QString::fromUtf8("提示𠀋一😀");
        QTest::newRow("UTF-8 outside the plane")
            << astral.toUtf8() + "\r\n第二条" << QStringList{astral, "第二条"};
        // The expected tip starts at 提: the three mark bytes must not survive as a character.
        QTest::newRow("UTF-8 with BOM outside the plane")
            << "\xEF\xBB\xBF" + astral.toUtf8() << QStringList{astral};
        QTest::newRow("GB18030 outside the plane")
            << inGb18030(astral + QStringLiteral("\r\n乙")) << QStringList{astral, "乙"};
        QTest::newRow("GB18030 two-byte only")
            << inGb18030(QStringLiteral("甲乙丙\r\n丁")) << QStringList{"甲乙丙", "丁"};
        // The length 6 is given because a plain C string would end at the NUL, after the a.
        QTest::newRow("NUL bytes") << QByteArray("a\0b\r\nc", 6)
                                   << QStringList{QString::fromLatin1("a\0b", 3), "c"};
        // Fixed seeds repeat the same bytes on each run, so a failing row can be run again.
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::addRow("random bytes %u", seed) << randomBytes(4096, seed) << QStringList{};
        // With both line-end bytes replaced, the 4096 bytes offer no CR or LF to split at.
        QTest::newRow("random bytes without line ends")
            << randomBytes(4096, 9).replace('\r', 'x').replace('\n', 'y') << QStringList{};
    }
    void tipsFromAnyBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, tips);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Kbr"));
        QVERIFY(writeBytes(path, bytes));
        frmTip tip;
        QVERIFY(tip.LoadTips(path));
        if (!tips.isEmpty())
            QCOMPARE(tip.tips(), tips);
        QVERIFY(!tip.tips().isEmpty());
        for (const QString &t : tip.tips())
            QVERIFY(wholeCharacters(t));
        // currentTip counts from 1, hence the index one lower. The first pass checks the tip
        // chosen by loading, the others those after a click; with only one or two tips, five
        // passes also go beyond the end of the list.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(tip.findChild<QLabel *>(QStringLiteral("lblTipText"))->text(),
                     tip.tips().at(tip.currentTip() - 1));
            tip.cmdNextTip_Click();
        }
    }
};

DOSSIVA_TEST(SettingsAndTipsTest)
#include "test_settings_tips.moc"
