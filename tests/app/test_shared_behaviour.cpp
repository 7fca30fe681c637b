/*
 * Sends key and mouse events to windows and checks the habits they share: clicks, Enter, access
 * keys, one-line boxes, starred passwords and plain-text labels. Several tests use bare Qt widgets
 * and expect what Qt alone does not do, so they rely on behaviour installed for the whole
 * application and not in the test. A window has to be shown and active before keys are sent, since
 * most go to the widget that has the focus at that moment. Tests on the program's own windows
 * first make a register and set the authority, then build the window.
 */
#include "TestSupport.h"

#include "accounts/frmLogin.h"
#include "accounts/frmOperator.h"
#include "app/AppState.h"
#include "app/HoverButton.h"
#include "app/Settings.h"
#include "config/ConfigForm.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>

#include <functional>
#include <memory>

namespace {

// Counts the clicks of a button.
struct Clicks {
    // The lambda keeps a pointer to this object, and the connection is not cut when the object
    // goes. A Clicks must therefore stay where it was made, and its button must not be clicked
    // after its end.
    explicit Clicks(QPushButton *button)
    {
        QObject::connect(button, &QPushButton::clicked, [this] { ++count; });
    }
    int count = 0;
};

// Waits until the window system has made the window active, because focus and shortcuts work only
// there. A QVERIFY that fails in here marks the test as failed but returns from this helper only,
// so the calling test runs on.
void showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Searches all descendants by object name and returns null when no line edit has that name, so a
// misspelt name shows up as a null pointer at the caller.
QLineEdit *box(QWidget *window, const char *name)
{
    return window->findChild<QLineEdit *>(QLatin1String(name));
}

QPushButton *button(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

// The key where the user's key goes: the focused control.
void pressEnter()
{
    // The focus is looked up anew at each call, so a row of calls follows it from box to box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

} // namespace

class SharedBehaviourTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
    }

    // Enter presses the focused button exactly once, in an inner window as in a dialog,
    // whichever button is the dialog's default.
    // A picture button clicks as a button does: the left button pressed and released on it,
    // once for a double click too (a file is opened once, not twice).
    void aPictureButtonClicksOnlyAsAButtonDoes_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left click") << "click" << 1;
        QTest::newRow("double click") << "double" << 1;
        // Neither of the last two gestures may click: one uses the wrong button, the other lets go
        // outside the picture.
        QTest::newRow("right click") << "right" << 0;
        QTest::newRow("released off it") << "off" << 0;
    }

    void aPictureButtonClicksOnlyAsAButtonDoes()
    {
        QFETCH(QString, gesture);
        QFETCH(int, clicks);
        QWidget window;
        window.resize(100, 100);
        auto *picture = new HoverButton(QStringLiteral("picTest"), QString(), &window);
        picture->setGeometry(20, 20, 32, 32);
        showActive(&window);
        QSignalSpy clicked(picture, &HoverButton::clicked);
        // In the picture's own coordinates: (10, 10) lies inside its 32 by 32 area, and the (-30,
        // -30) used for the release lies outside it.
        const QPoint at(10, 10);
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(picture, Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("double")) {
            // As the window system hands on a double click: a click, the double click, a release.
            QTest::mouseClick(picture, Qt::LeftButton, {}, at);
            QTest::mouseDClick(picture, Qt::LeftButton, {}, at);
            QTest::mouseRelease(picture, Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("right")) {
            QTest::mouseClick(picture, Qt::RightButton, {}, at);
        } else {
            QTest::mousePress(picture, Qt::LeftButton, {}, at);
            QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(-30, -30));
        }
        QCOMPARE(clicked.count(), clicks);
        // The next click counts again.
        QTest::mouseClick(picture, Qt::LeftButton, {}, at, 500);
        // After a right click this makes 1, after a double click 2. An unfinished or doubled
        // gesture must leave no state behind that swallows the next click or counts it twice.
        QCOMPARE(clicked.count(), clicks + 1);
    }

    void enterPressesTheFocusedButtonOnce_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("focusedAutoDefault"); // in a dialog: Qt presses it itself
        // In a window that is no dialog, a push button ignores Enter by itself, so the press has
        // to come from the shared handling.
        QTest::newRow("inner window") << false << false;
        QTest::newRow("dialog, auto-default button") << true << true;
        QTest::newRow("dialog, plain button beside the default") << true << false;
    }

    void enterPressesTheFocusedButtonOnce()
    {
        QFETCH(bool, dialog);
        QFETCH(bool, focusedAutoDefault);
        std::unique_ptr<QWidget> window(dialog ? new QDialog : new QWidget);
        auto *fallback = new QPushButton(QStringLiteral("确定"), window.get());
        auto *focused = new QPushButton(QStringLiteral("取消(&C)"), window.get());
        focused->move(0, 40);
        if (dialog) {
            fallback->setDefault(true);
            // With auto-default on, focus makes this button the dialog's default and Qt presses
            // it. With it off, Qt's own handling would send Enter to the other button, which is
            // the case the shared handling has to turn round.
            focused->setAutoDefault(focusedAutoDefault);
        }
        const Clicks fallbackClicks(fallback), focusedClicks(focused);
        showActive(window.get());
        focused->setFocus();
        pressEnter();
        // Exactly one, because Qt and the shared handling could each press the button for the same
        // key.
        QCOMPARE(focusedClicks.count, 1);
        QCOMPARE(fallbackClicks.count, 0);
    }

    // Enter walks the boxes of the operator window to 保存(S), and the last Enter saves.
    void operatorWindowSavesByEnter()
    {
        TestRegister reg;
        ScriptedMessages messages;
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmOperator window;
        showActive(&window);
        box(&window, "Text1")->setFocus();
        // The name, the password and the password again: each Enter moves the focus on, so the
        // next text lands in the next box without the test naming it.
        for (const QString &typed : {QStringLiteral("clerk"), QStringLiteral("pw1"), QStringLiteral("pw1")}) {
            QTest::keyClicks(QApplication::focusWidget(), typed);
            pressEnter();
        }
        QCOMPARE(QApplication::focusWidget(), window.findChild<QComboBox *>(QStringLiteral("cmbAuthority")));
        pressEnter();
        QCOMPARE(QApplication::focusWidget(), button(&window, "Command1"));
        pressEnter();
        // The authority list was passed by Enter without a choice, so the operator is stored with
        // the entry it showed from the start.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "权限" FROM "User" WHERE "UID" = 'clerk')")),
                 QStringList{QStringLiteral("只能添加")});
        // After saving, the window is ready for the next operator: the focus is back in the first
        // box, and that box is empty.
        QCOMPARE(QApplication::focusWidget(), box(&window, "Text1"));
        QVERIFY(box(&window, "Text1")->text().isEmpty());
    }

    // The company window's buttons answer Enter: 保存 saves and closes, 取消 closes.
    void companyWindowButtonsTakeEnter_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("stored");
        QTest::newRow("save") << "OkSave" << "青松";
        // The name is typed in this case too, so an empty stored value shows that cancelling wrote
        // nothing.
        QTest::newRow("cancel") << "CancelExit" << "";
    }

    void companyWindowButtonsTakeEnter()
    {
        QFETCH(QString, which);
        QFETCH(QString, stored);
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages messages;
        appState().CurrentAuthority = QStringLiteral("超级权限");
        ConfigForm window;
        // The window lives on the stack and closes during the test; deleting itself on close would
        // free memory that was never on the heap. It also has to be there afterwards for
        // isVisible.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        showActive(&window);
        window.findChild<QLineEdit *>(QStringLiteral("CC(0)"))->setText(QStringLiteral("青松"));
        // No picture is set, so saving brings up this message; cancelling is expected to ask
        // nothing.
        if (which == QLatin1String("OkSave"))
            messages.expect(QStringLiteral("没有配置桌面图片文件,桌面将不显示图片!"));
        window.findChild<QPushButton *>(which)->setFocus();
        pressEnter();
        QVERIFY(messages.allAnswered());
        QVERIFY(!window.isVisible());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "公司名称" FROM "Config")")), QStringList{stored});
    }

    // An access key no enabled button takes types nothing into any kind of text box; an
    // enabled one still presses its button, and Shift still types.
    void strayAccessKeysTypeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("line") << "line";
        QTest::newRow("editable combo") << "combo";
        QTest::newRow("spin box") << "spin";
        QTest::newRow("plain text") << "plain";
        QTest::newRow("rich text") << "rich";
    }

    void strayAccessKeysTypeNothing()
    {
        QFETCH(QString, kind);
        QWidget window;
        auto *save = new QPushButton(QStringLiteral("保存(&S)"), &window);
        // With its button disabled, Alt+S is an access key that nobody takes, which is when the
        // letter could fall through into the text box.
        save->setEnabled(false);
        auto *close = new QPushButton(QStringLiteral("关闭(&C)"), &window);
        close->move(0, 30);
        const Clicks closeClicks(close);
        QWidget *edit = nullptr;
        // These widgets have no common way to read their text, so each branch supplies its own.
        // The captured pointers belong to the window and live as long as it does.
        std::function<QString()> text;
        if (kind == QLatin1String("line")) {
            auto *line = new QLineEdit(&window);
            edit = line;
            text = [line] { return line->text(); };
        } else if (kind == QLatin1String("combo")) {
            auto *combo = new QComboBox(&window);
            combo->setEditable(true);
            // Keys go to the line edit inside the combo box, while the text is read back through
            // the combo itself.
            edit = combo->lineEdit();
            text = [combo] { return combo->currentText(); };
        } else if (kind == QLatin1String("spin")) {
            auto *spin = new QSpinBox(&window);
            spin->setRange(0, 1000);
            spin->setValue(12);
            edit = spin;
            text = [spin] { return spin->text(); };
        } else if (kind == QLatin1String("plain")) {
            auto *plain = new QPlainTextEdit(&window);
            edit = plain;
            text = [plain] { return plain->toPlainText(); };
        } else {
            auto *rich = new QTextEdit(&window);
            edit = rich;
            text = [rich] { return rich->toPlainText(); };
        }
        edit->move(0, 60);
        showActive(&window);
        edit->setFocus();
        // The spin box already holds 12 from setValue; the other kinds get the same text by
        // typing, so one expected value serves all five.
        if (kind != QLatin1String("spin"))
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        // Three keys without a taker: the disabled button's letter, the same with Shift, and a
        // digit that no button uses.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::AltModifier);
        QCOMPARE(text(), QStringLiteral("12"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(closeClicks.count, 1); // a pressed look first, then the click
        // A spin box over whole numbers refuses letters, so a typed letter proves nothing there.
        // The simulated key carries a small s even with Shift held, hence "12s".
        if (kind != QLatin1String("spin")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ShiftModifier);
            QCOMPARE(text(), QStringLiteral("12s"));
        }
    }

    // Every line box takes one line: in the company and login windows as in a plain one, a
    // paste stops at its first line break and one undo takes it back. List boxes keep theirs.
    void everyLineBoxTakesOneLine_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "plain" << "青松";
        QTest::newRow("company name") << "CC(0)" << "青松";
        QTest::newRow("login password") << "txtPassword" << "青松";
        QTest::newRow("editable list") << "combo" << "青松\n公司";
    }

    void everyLineBoxTakesOneLine()
    {
        QFETCH(QString, box);
        QFETCH(QString, kept);
        TestRegister reg;
        ScriptedMessages messages;
        RecordingMainFrame frame;
        appState().CurrentAuthority = QStringLiteral("超级权限");
        std::unique_ptr<QWidget> window;
        QLineEdit *line = nullptr;
        if (box == QLatin1String("plain") || box == QLatin1String("combo")) {
            window = std::make_unique<QWidget>();
            if (box == QLatin1String("plain")) {
                line = new QLineEdit(window.get());
            } else {
                auto *combo = new QComboBox(window.get());
                combo->setEditable(true);
                line = combo->lineEdit();
            }
        } else if (box == QLatin1String("CC(0)")) {
            auto *company = new ConfigForm;
            // The unique_ptr owns this window, so it must not delete itself on close as well.
            company->setAttribute(Qt::WA_DeleteOnClose, false);
            window.reset(company);
            line = window->findChild<QLineEdit *>(box);
        } else {
            // The login window is handed no path, so the register's path is put into the settings
            // before the window is built.
            Settings::write(Settings::DatabasePath, reg.path());
            window = std::make_unique<frmLogin>();
            line = window->findChild<QLineEdit *>(box);
        }
        QVERIFY(line);
        showActive(window.get());
        line->clear();
        line->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("青松\n公司"));
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        // The clipboard holds two lines. A line box keeps the two characters before the break,
        // while the editable list keeps all five, break included.
        QCOMPARE(line->text(), kept);
        QTest::keyClick(line, Qt::Key_Z, Qt::ControlModifier);
        // One undo must lead back to the empty box. If the paste went in whole and were trimmed by
        // a second edit, a single undo could bring the untrimmed text back instead.
        QCOMPARE(line->text(), QString());
    }

    // Password boxes show "*" for each character.
    void passwordBoxesShowStars()
    {
        TestRegister reg;
        ScriptedMessages messages;
        Settings::write(Settings::DatabasePath, reg.path());
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmLogin login;
        frmOperator operators;
        for (QLineEdit *password : {box(&login, "txtPassword"), box(&operators, "Text2"), box(&operators, "Text3")}) {
            // Two Chinese characters and two Latin letters, four in all, so four stars: one for
            // each character whatever its width or its length in bytes.
            password->setText(QStringLiteral("口令ab"));
            QCOMPARE(password->displayText(), QStringLiteral("****"));
        }
    }

    // A label or tooltip shows outside text as it stands; one that asks for rich text keeps it.
    void labelsAndTooltipsShowTextAsItStands()
    {
        // Left to itself, Qt guesses the format and would take this string for rich text, showing
        // large red words instead of the tags.
        const QString markup = QStringLiteral("<font color=red size=6>全部档案</font>");
        QWidget window;
        auto *caption = new QLabel(markup, &window);
        auto *rich = new QLabel(QStringLiteral("<b>说明</b>"), &window);
        rich->setTextFormat(Qt::RichText);
        rich->move(0, 40);
        showActive(&window);
        // The test never set a format on this label, so the plain one comes from the shared
        // behaviour; the label beside it asked for rich text and keeps it.
        QCOMPARE(caption->textFormat(), Qt::PlainText);
        QCOMPARE(caption->text(), markup);
        QCOMPARE(rich->textFormat(), Qt::RichText);

        QToolTip::showText(window.mapToGlobal(QPoint(5, 5)), markup, &window);
        QLabel *tipLabel = nullptr;
        // Qt shows tooltips in a private label class, which can be reached only as a top-level
        // widget with this object name.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("qtooltip_label"))
                tipLabel = qobject_cast<QLabel *>(top);
        QVERIFY(tipLabel);
        QCOMPARE(tipLabel->textFormat(), Qt::PlainText);
        QCOMPARE(tipLabel->text(), markup);
        // Takes the tip down so that the next test does not find it among the top-level widgets.
        QToolTip::hideText();
    }
};

DOSSIVA_TEST(SharedBehaviourTest)
#include "test_shared_behaviour.moc"
