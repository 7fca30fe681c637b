/*
 * Checks the about box through its child widgets, found by object name. The pointer tests show the
 * box, wait until it is exposed, send mouse events and read back the picture's frame colours, the
 * link's underline and the dialog result. Closing is judged by the position it stores as well as
 * by visibility, so the settings are cleared before each case. The link test puts a scripted
 * desktop and scripted messages in place first, then reads the recorded calls.
 */
#include "TestSupport.h"

#include "app/HoverButton.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "shell/frmAbout.h"

#include <QFrame>
#include <QLabel>
#include <QTest>

namespace {

QColor lineColor(QFrame *line)
{
    return line->palette().color(QPalette::Window);
}

bool underlined(frmAbout &about)
{
    return about.findChild<QLabel *>(QStringLiteral("Label5"))->font().underline();
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each data row too, so a position stored by one row cannot satisfy
    // the check of the next.
    void init() { clearSettings(); }

    void showsNameAndVersion()
    {
        frmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("关于系统"));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Dossiva"));
        // Built from the version macros, so a new version needs no change here: major 2 and minor
        // 5 would give "V2.5".
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("Label4"))->text(),
                 QStringLiteral("V%1.%2").arg(DOSSIVA_VERSION_MAJOR).arg(DOSSIVA_VERSION_MINOR));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("Label1"))->font().pointSize(), 24);
        QVERIFY(about.findChild<QLabel *>(QStringLiteral("Label5"))
                    ->text()
                    .startsWith(QStringLiteral("https://")));
    }

    // The box has no button to take the focus: Enter closes it as Esc does, its position kept.
    void keysClose_data()
    {
        QTest::addColumn<int>("key");
        // Qt has separate codes for the main Enter key and the keypad's, so each needs its own
        // row.
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void keysClose()
    {
        QFETCH(int, key);
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        about.move(45, 30);
        QTest::keyClick(&about, Qt::Key(key));
        QVERIFY(!about.isVisible());
        // Compares with the frame's actual left edge in twips, not with the 45 asked for, so a
        // platform that places the window elsewhere does not break the check.
        QCOMPARE(Settings::read(Settings::executableApp(), QStringLiteral("About"), Settings::PositionLeft),
                 QString::number(Twips::fromPixels(about.frameGeometry().left())));
    }

    void hoverFrameAndLinkUnderline()
    {
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *picScan = about.findChild<HoverButton *>(QStringLiteral("picScan"));
        auto *link = about.findChild<QLabel *>(QStringLiteral("Label5"));
        auto *note = about.findChild<QLabel *>(QStringLiteral("Label3"));
        QVERIFY(!picScan->frameShown());
        QVERIFY(underlined(about));

        QTest::mouseMove(picScan, QPoint(5, 5));
        QTest::mouseMove(picScan, QPoint(8, 8));
        QVERIFY(picScan->frameShown());
        QVERIFY(picScan->lTop()->isVisible());
        QCOMPARE(picScan->lTop()->objectName(), QStringLiteral("lTop_1"));
        QCOMPARE(lineColor(picScan->lTop()), Twips::color(0x00FFFFFF));
        // The hover frame does not colour these two lines alike: white at the top, grey at the
        // left.
        QCOMPARE(lineColor(picScan->lLeft()), Twips::color(0x00808080));

        QTest::mouseMove(link, QPoint(4, 4));
        QVERIFY(!underlined(about));
        // Makes sure the next move really lands on the box itself; a widget laid out over this
        // point would fail here instead of silently changing what is tested.
        QVERIFY(!about.childAt(300, 175)); // bare window
        QTest::mouseMove(&about, QPoint(300, 175));
        QVERIFY(!picScan->frameShown());
        QVERIFY(!picScan->lTop()->isVisible());
        QVERIFY(underlined(about));
        QTest::mouseMove(link, QPoint(6, 6));
        QVERIFY(!underlined(about));
        // Moving from the link to a neighbouring label must restore the underline just as moving
        // to the bare window did.
        QTest::mouseMove(note, QPoint(10, 10));
        QVERIFY(underlined(about));
    }

    void picScanPressAndRelease_data()
    {
        QTest::addColumn<bool>("releaseInside");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("released on the picture") << true << Qt::LeftButton;
        QTest::newRow("released elsewhere") << false << Qt::LeftButton;
        // Only the left button clicks; any button sinks the picture.
        QTest::newRow("right button") << true << Qt::RightButton;
        QTest::newRow("middle button") << true << Qt::MiddleButton;
    }
    void picScanPressAndRelease()
    {
        QFETCH(bool, releaseInside);
        QFETCH(Qt::MouseButton, button);
        // Both conditions are needed: a right button released inside gives false, and so does a
        // left button released outside.
        const bool clicks = releaseInside && button == Qt::LeftButton;
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *picScan = about.findChild<HoverButton *>(QStringLiteral("picScan"));
        QTest::mouseMove(picScan, QPoint(5, 5));
        QTest::mousePress(picScan, button, {}, QPoint(5, 5));
        QCOMPARE(lineColor(picScan->lTop()), Twips::color(0x00808080)); // sunken
        QCOMPARE(lineColor(picScan->lBottom()), Twips::color(0x00FFFFFF));
        // The point is relative to the picture, so negative values lie outside it; the release
        // still goes to the picture, which must rise again in either case.
        QTest::mouseRelease(picScan, button, {}, releaseInside ? QPoint(5, 5) : QPoint(-60, -40));
        QCOMPARE(lineColor(picScan->lTop()), Twips::color(0x00FFFFFF)); // raised again
        QCOMPARE(lineColor(picScan->lBottom()), Twips::color(0x00808080));
        QCOMPARE(about.isVisible(), !clicks);
        if (clicks) {
            QCOMPARE(about.result(), int(QDialog::Accepted));
            const QString app = Settings::executableApp();
            // Any value will do: the settings started empty, so a non-empty entry proves that the
            // click stored the position.
            QVERIFY(!Settings::read(app, QStringLiteral("About"), QStringLiteral("Left")).isEmpty());
        }
    }

    void webAddressLink_data()
    {
        QTest::addColumn<bool>("browserStarts");
        QTest::newRow("browser starts") << true;
        QTest::newRow("no browser") << false;
    }
    void webAddressLink()
    {
        QFETCH(bool, browserStarts);
        ScriptedDesktop desk;
        desk.programsStart = browserStarts;
        ScriptedMessages msgs;
        // Registered before the click because the message comes up while the click is being
        // handled. With a working browser nothing is expected.
        if (!browserStarts)
            msgs.expect([](const MessageBox::Message &m) {
                QCOMPARE(m.text, QStringLiteral("浏览器没有正确安装或其它错误。"));
                QCOMPARE(m.title, QStringLiteral("登录错误"));
                QCOMPARE(m.icon, MessageBox::Icon::Critical);
                QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
            });
        frmAbout about;
        about.show();
        QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("Label5")), Qt::LeftButton);
        // The address is tried exactly once in both rows; a failed start shows only in the
        // message, and the box stays open.
        QCOMPARE(desk.calls.size(), 1);
        QCOMPARE(desk.calls[0].what, QStringLiteral("url"));
        QCOMPARE(desk.calls[0].arguments, QStringList{frmAbout::webAddress()});
        QVERIFY(msgs.allAnswered());
        QVERIFY(about.isVisible());
    }
};

DOSSIVA_TEST(AboutTest)
#include "test_about.moc"
