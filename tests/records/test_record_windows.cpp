/*
 * Drives the add and modify windows with key, mouse and clipboard events and checks what ends up
 * in the boxes, in the register and in the repository's rebuild count. A test builds a
 * RecordsFixture first and sets the state the window loads, then opens the window, which fills its
 * boxes while it is constructed. Messages, file choices and modal windows are answered by scripts
 * or zero timers, as a call that waits for the operator would not return. The boxes are reached by
 * number through the small helpers in front of the class.
 */
#include "RecordsFixture.h"

#include "app/Settings.h"
#include "app/Twips.h"
#include "app/Register.h"
#include "data/Database.h"
#include "data/Records.h"
#include "records/frmModifyForm.h"
#include "records/frmNewForm.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using Answer = MessageBox::Answer;

namespace {

const QString Apostrophe = QStringLiteral("该项目之中有特殊字符<'>,请删除。");
const QString Duplicate = QStringLiteral("重复的档案号,请修改!");
const QString EmptyAdd = QStringLiteral("档案名不能空，且不能重复,不能保存!");
// The four trailing blanks belong to the text and are the only difference from EmptyAdd.
const QString EmptyModify = QStringLiteral("档案名不能空，且不能重复,不能保存!    ");
const QString AddQuestion = QStringLiteral("有添加记录，需要保存码？(Y/N)");
const QString ModifyQuestion = QStringLiteral("有修改记录，需要保存码？(Y/N)");
const QString Missing = QStringLiteral("数据库文件没有找到，请检查数据库的路径！");
const QString Busy = QStringLiteral("数据库正被其他用户使用，请稍后再试！");
const QString Refused = QStringLiteral("数据不符合数据库的规则，不能保存！");

// The ways a record window is closed.
enum { CloseBox, EscKey, ExitButton };

// Boxes 0 to 4 hold the number, file, description, notes and type. They are found by object name,
// so index 2 looks for "txtFields(2)". A name that no child has gives null, so callers must stay
// within 0 to 4.
QWidget *field(QWidget *window, int index)
{
    return window->findChild<QWidget *>(QStringLiteral("txtFields(%1)").arg(index));
}

// A box that is not a QPlainTextEdit is taken for a QLineEdit without a test of its type, so a box
// of a third class would need a branch of its own here.
QString text(QWidget *window, int index)
{
    QWidget *w = field(window, index);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return plain->toPlainText();
    return static_cast<QLineEdit *>(w)->text();
}

int focused(QWidget *window)
{
    // The field that has the focus, or gets it back when the window is active again.
    for (int i = 0; i < 5; ++i)
        if (window->focusWidget() == field(window, i))
            return i;
    // The focus is on something else, such as a button, so a comparison with an expected box
    // fails.
    return -1;
}

// Typing as the operator does: the focus goes into the field first.
void typeInto(QWidget *window, int index, const QString &typed)
{
    QWidget *w = field(window, index);
    w->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(w, typed);
}

// Tab takes the focus out of the box, which starts its check. settle() then lets pending events
// run before the caller looks at the texts and the focus.
void leave(QWidget *window, int index)
{
    QTest::keyClick(field(window, index), Qt::Key_Tab);
    settle();
}

// Focus and key events work as they do for an operator only in an active window. The result is
// handed back because QVERIFY ends just the function it stands in, so the test itself has to check
// it.
bool showActive(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class RecordWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test of the class. The wait set here counts in
    // registerFailureKeepsWhatWasTyped, where saves run into a lock that is held until the
    // messages have been answered.
    void initTestCase() { Database::setBusyTimeout(200); }

    void addWindowLoads()
    {
        RecordsFixture fx;
        frmNewForm w;
        QCOMPARE(w.windowTitle(), QStringLiteral("正在 [ 合同 ] 区，添加新文件"));
        QCOMPARE(text(&w, 4), QStringLiteral("合同"));
        auto *type = static_cast<QLineEdit *>(field(&w, 4));
        QVERIFY(type->isReadOnly());
        QCOMPARE(type->toolTip(), QStringLiteral("此项不能修改"));
        // The window has filled box 4 by itself at this point. That must not count as an edit, or
        // closing an untouched window would ask whether to save.
        QVERIFY(!w.edited());
        QVERIFY(!w.recordSaved());
        QCOMPARE(w.pos(), QPoint(0, 0));
        // Box 4 is left out, as it already holds the type.
        for (int i = 0; i < 4; ++i)
            QVERIFY(text(&w, i).isEmpty());
    }

    // No record m-1 is put into the register, so the texts can only come from the repository's
    // detail texts and CurrentRecordNo.
    void modifyWindowLoadsFromTheDetailPane()
    {
        RecordsFixture fx;
        // The order here is type, file, description, notes, while the boxes run number, file,
        // description, notes, type. So the first text ends up in box 4, and box 0 takes
        // CurrentRecordNo.
        fx.repository.detail = {QStringLiteral("合同"), QStringLiteral("a.doc"), QStringLiteral("说明\n两行"),
                                QStringLiteral("参考")};
        appState().CurrentRecordNo = QStringLiteral("m-1");
        frmModifyForm w;
        QCOMPARE(w.windowTitle(), QStringLiteral("正在 [ 合同 ] 区，修改 [ m-1 ] 档案"));
        const QStringList expected = {QStringLiteral("m-1"), QStringLiteral("a.doc"),
                                      QStringLiteral("说明\n两行"), QStringLiteral("参考"),
                                      QStringLiteral("合同")};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(text(&w, i), expected[i]);
        QVERIFY(!w.edited());
        auto *strip = w.findChild<QWidget *>(QStringLiteral("Picture1"));
        QCOMPARE(strip->palette().color(QPalette::Window), Twips::color(0x000000C0));
    }

    void typingStopsAtTheLimit_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("limit");
        QTest::newRow("number") << 0 << 50;
        QTest::newRow("file") << 1 << 50;
        // The description is a QPlainTextEdit, which has no maximum length of its own as QLineEdit
        // has, so this limit has to come from the program's own code.
        QTest::newRow("description") << 2 << 100;
        QTest::newRow("notes") << 3 << 50;
    }
    void typingStopsAtTheLimit()
    {
        QFETCH(int, index);
        QFETCH(int, limit);
        RecordsFixture fx;
        frmNewForm w;
        QVERIFY(showActive(&w));
        // Three characters too many: with a limit of 50, 53 are typed and 50 must be left.
        typeInto(&w, index, QString(limit + 3, QLatin1Char('x')));
        QCOMPARE(text(&w, index).size(), limit);
        QVERIFY(w.edited());
    }

    // A line box takes one line: a paste stops at its first line break, as a text copied
    // from a table cell brings one along. Else "A1" and a pasted "A1" with a line break
    // would look alike and both be stored.
    void pasteIntoALineStopsAtTheLineBreak_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        QTest::newRow("number, CR LF after") << 0 << "" << 0 << "A1\r\n" << "A1";
        QTest::newRow("number, two lines") << 0 << "" << 0 << "A1\nB2" << "A1";
        // The cursor stands between a and b. Of "X\rY" only the X before the break goes in, which
        // gives "aXb"; the text behind the cursor is kept.
        QTest::newRow("number, inside a text") << 0 << "ab" << 1 << "X\rY" << "aXb";
        // U+2029, like U+2028 in the last row, ends a line just as CR and LF do. The tab in the
        // next row does not.
        QTest::newRow("number, paragraph separator") << 0 << "" << 0 << "n\u2029m" << "n";
        QTest::newRow("number, tab kept") << 0 << "" << 0 << "n\t1" << "n\t1";
        QTest::newRow("file, LF after") << 1 << "" << 0 << "/a/b.doc\n" << "/a/b.doc";
        QTest::newRow("file, line separator") << 1 << "/x/" << 3 << "c.doc\u2028d" << "/x/c.doc";
    }
    void pasteIntoALineStopsAtTheLineBreak()
    {
        QFETCH(int, index);
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        RecordsFixture fx;
        frmNewForm w;
        QVERIFY(showActive(&w));
        auto *box = static_cast<QLineEdit *>(field(&w, index));
        // Typing first gives the box something to undo ahead of the paste. An empty text types
        // nothing and only sets the focus.
        typeInto(&w, index, before);
        box->setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->text(), after);
        // One undo takes the paste back.
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        // The paste has to be an undo step of its own, apart from the typing before it: in the row
        // that starts with "ab", one undo must give "ab" and not an empty box.
        QCOMPARE(box->text(), before);
    }

    // The number pasted with a line break is the number already there.
    void pastedNumberWithALineBreakIsADuplicate()
    {
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("A1"));
        ScriptedMessages msgs;
        msgs.expect(Duplicate);
        frmNewForm w;
        QVERIFY(showActive(&w));
        field(&w, 0)->setFocus();
        // The paste leaves "a1" in the box, and the check on leaving it ignores letter case, so it
        // meets the stored "A1". With the line break still attached it would pass as another
        // number.
        QGuiApplication::clipboard()->setText(QStringLiteral("a1\r\n"));
        QTest::keyClick(field(&w, 0), Qt::Key_V, Qt::ControlModifier);
        leave(&w, 0);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.numbers(), QStringList{QStringLiteral("A1")});
    }

    // A chosen path is often longer than the typing limit; it must not be cut.
    void chosenFileIsKeptWholeAndRemembered()
    {
        RecordsFixture fx;
        ScriptedDesktop desk;
        ScriptedMessages msgs;
        // The last choice is kept in the settings and handed to the chooser as its starting point.
        // The new choice must replace it, which the read further down checks.
        Settings::write(Settings::LastAssociatedFile, QStringLiteral("/old/choice.pdf"));
        const QString chosen =
            QStringLiteral("/srv/archive/scans/2026/contracts/department-of-records/a.pdf");
        // Guards the test's own data: a path of 50 characters or fewer would come through whole
        // even if the typing limit were applied to it.
        QVERIFY(chosen.size() > 50);
        desk.fileNames << chosen;
        frmNewForm w;
        QVERIFY(showActive(&w));
        typeInto(&w, 0, QStringLiteral("n-1"));
        field(&w, 1)->setFocus();
        // In the file box Return opens the chooser; the call comes back with the queued name.
        QTest::keyClick(field(&w, 1), Qt::Key_Return);
        settle();
        QCOMPARE(desk.calls.size(), 1);
        QCOMPARE(desk.calls[0].arguments,
                 (QStringList{QStringLiteral("请选择文件"), QStringLiteral("/old/choice.pdf"),
                              QStringLiteral("所有文件(*.*) (*)")}));
        QCOMPARE(text(&w, 1), chosen);
        QCOMPARE(Settings::read(Settings::LastAssociatedFile), chosen);
        // A named file sends the focus on to the description. A file box still empty after the
        // chooser keeps it, as the cancelled choices show.
        QCOMPARE(focused(&w), 2);
        w.SaveAdd_Click();
        // Read from the register as well, since the box could hold the whole path and the save
        // still shorten it.
        QCOMPARE(fx.reg.column(QStringLiteral(R"(SELECT "文件名" FROM "Detail")")), QStringList{chosen});
    }

    void cancelledChoiceOrScanLeavesTheFile_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("focus");
        QTest::newRow("chooser, empty") << false << QString() << 1;
        // Blanks alone count as no file when the focus is placed, so it stays in box 1, yet they
        // are not trimmed out of the box.
        QTest::newRow("chooser, blanks") << false << QStringLiteral("  ") << 1;
        QTest::newRow("chooser, named") << false << QStringLiteral("a.doc") << 2;
        QTest::newRow("scan, empty") << true << QString() << 1;
        QTest::newRow("scan, named") << true << QStringLiteral("a.doc") << 2;
    }
    void cancelledChoiceOrScanLeavesTheFile()
    {
        QFETCH(bool, scan);
        QFETCH(QString, before);
        QFETCH(int, focus);
        RecordsFixture fx;
        // No file name is queued, which stands for a chooser closed without a choice.
        ScriptedDesktop desk;
        frmNewForm w;
        QVERIFY(showActive(&w));
        typeInto(&w, 1, before);
        if (scan) {
            // A path left over from an earlier scan must not come back.
            appState().ScannedFilePath = QStringLiteral("/stale/scan.bmp");
            // Queued before the click, because picScan_Click() returns only after the scan window
            // is closed. Closing that window without writing ScannedFilePath is what makes this a
            // cancelled scan.
            QTimer::singleShot(0, this, [] {
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            });
            w.picScan_Click();
        } else {
            w.picEditFile_Click();
        }
        settle();
        QCOMPARE(text(&w, 1), before);
        QCOMPARE(focused(&w), focus);
    }

    void scannedImageBecomesTheFile()
    {
        RecordsFixture fx;
        frmNewForm w;
        QVERIFY(showActive(&w));
        const QString image = QStringLiteral("/home/operator/program/File/scan-2026-12-22-0001.bmp");
        QString openedOver;
        // The scan window hands its result over through appState().ScannedFilePath. The lambda
        // does the same in its place: it writes the path, then closes the window, and
        // picScan_Click() picks the path up when it goes on. Only the text of the path is passed;
        // no image is made here.
        QTimer::singleShot(0, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal && modal != &w);
            openedOver = modal->objectName();
            appState().ScannedFilePath = image;
            modal->close();
        });
        w.picScan_Click();
        settle();
        QCOMPARE(openedOver, QStringLiteral("frmScan"));
        QCOMPARE(text(&w, 1), image);
        QCOMPARE(focused(&w), 2);
    }

    void keysMoveTheFocus_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("chooserCalls");
        QTest::newRow("Enter in number") << 0 << int(Qt::Key_Return) << 1 << 0;
        QTest::newRow("Down in number") << 0 << int(Qt::Key_Down) << 1 << 0;
        // There is no box above the number, and the focus does not wrap round to the last one.
        QTest::newRow("Up in number") << 0 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("Up in file") << 1 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("Down in file") << 1 << int(Qt::Key_Down) << 2 << 0;
        // Enter opens the chooser instead of moving on. No name is queued and the box is empty, so
        // the cancelled choice leaves the focus in box 1.
        QTest::newRow("Enter in file") << 1 << int(Qt::Key_Enter) << 1 << 1;
        // In the multi-line description the arrow key belongs to the text cursor and must not
        // leave the box.
        QTest::newRow("Down in description") << 2 << int(Qt::Key_Down) << 2 << 0;
    }
    void keysMoveTheFocus()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(int, chooserCalls);
        RecordsFixture fx;
        ScriptedDesktop desk;
        frmNewForm w;
        QVERIFY(showActive(&w));
        field(&w, from)->setFocus();
        QTest::keyClick(field(&w, from), Qt::Key(key));
        settle();
        QCOMPARE(focused(&w), to);
        QCOMPARE(desk.calls.size(), chooserCalls);
    }

    void doubleClickOnTheFileOpensTheChooser()
    {
        RecordsFixture fx;
        ScriptedDesktop desk;
        frmNewForm w;
        QVERIFY(showActive(&w));
        QTest::mouseDClick(field(&w, 1), Qt::LeftButton);
        settle();
        // One chooser for the whole double click, not one for each press it is made of.
        QCOMPARE(desk.calls.size(), 1);
        QCOMPARE(desk.calls[0].what, QStringLiteral("open"));
    }

    void protectedTypeLabelTells()
    {
        RecordsFixture fx;
        ScriptedMessages msgs;
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("此项不能修改，请注意！"));
            QCOMPARE(m.title, QStringLiteral("提示:"));
            QCOMPARE(m.icon, MessageBox::Icon::Information);
        });
        frmNewForm w;
        QVERIFY(showActive(&w));
        // QLabel has no clicked signal, so a click has to be worked out from the press and the
        // release. The attempts below vary the button and the place of the release, and only the
        // last one is a click.
        auto *label = w.findChild<QLabel *>(QStringLiteral("Label1"));
        // Another button, or a press carried off the label, is no click.
        QTest::mouseClick(label, Qt::RightButton);
        QTest::mousePress(label, Qt::LeftButton);
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-20, -20));
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(msgs.allAnswered());
        // Needed besides allAnswered(): a box wrongly shown for the right button would use up the
        // expectation, and the left click would then bring a second one.
        QCOMPARE(msgs.shown().size(), 1);
    }

    // Over a field only the file picture's frame goes; over the frame both go.
    void hoverFrames()
    {
        RecordsFixture fx;
        frmNewForm w;
        QVERIFY(showActive(&w));
        auto *frame = w.findChild<QWidget *>(QStringLiteral("Frame1"));
        // The lines of both picture frames are children of Frame1 and differ by name: lTop belongs
        // to the file picture, lTop_1 to the scan picture.
        auto line = [&](const char *name) { return frame->findChild<QWidget *>(QLatin1String(name)); };
        auto *edit = w.findChild<QWidget *>(QStringLiteral("picEditFile"));
        auto *scan = w.findChild<QWidget *>(QStringLiteral("picScan"));
        QTest::mouseMove(edit);
        QTest::mouseMove(scan);
        // Going straight from one picture to the other does not take the first frame away, so both
        // are up at this point.
        QVERIFY(line("lTop")->isVisible());
        QVERIFY(line("lTop_1")->isVisible());
        QTest::mouseMove(field(&w, 2));
        QVERIFY(!line("lTop")->isVisible());
        QVERIFY(line("lTop_1")->isVisible());
        // Aims near the corner and not at the centre, which mouseMove takes by default and where a
        // child of the frame could be lying.
        QTest::mouseMove(frame, QPoint(3, 3));
        QVERIFY(!line("lTop_1")->isVisible());
    }

    void leavingAFieldChecksIt_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("focus");
        // Numbers are unique over the types and regardless of letter case: ABC-1 typed under 合同
        // clashes with abc-1 stored under Letters. The taken number is cleared and the focus goes
        // back to box 0.
        QTest::newRow("number of another type, other case")
            << 0 << QStringLiteral("ABC-1") << Duplicate << QStringLiteral("警告!") << QString() << 0;
        QTest::newRow("new number") << 0 << QStringLiteral("abc-2") << QString() << QString()
                                    << QStringLiteral("abc-2") << 1;
        // Blanks are part of a number, so " abc-1" is free although "abc-1" is taken. Neither the
        // check nor the box trims it.
        QTest::newRow("blanks make another number")
            << 0 << QStringLiteral(" abc-1") << QString() << QString() << QStringLiteral(" abc-1") << 1;
        // Unlike a taken number, a text with an apostrophe stays in its box to be put right; just
        // the focus is brought back.
        QTest::newRow("apostrophe in number") << 0 << QStringLiteral("a'b") << Apostrophe
                                              << QStringLiteral("提示：") << QStringLiteral("a'b") << 0;
        QTest::newRow("apostrophe in notes") << 3 << QStringLiteral("it's") << Apostrophe
                                             << QStringLiteral("提示：") << QStringLiteral("it's") << 3;
    }
    void leavingAFieldChecksIt()
    {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, after);
        QFETCH(int, focus);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("abc-1"));
        ScriptedMessages msgs;
        if (!message.isEmpty())
            msgs.expect([&](const MessageBox::Message &m) {
                QCOMPARE(m.text, message);
                QCOMPARE(m.title, title);
                QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
            });
        frmNewForm w;
        QVERIFY(showActive(&w));
        typeInto(&w, index, typed);
        leave(&w, index);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(text(&w, index), after);
        QCOMPARE(focused(&w), focus);
    }

    void savingKeepsBlanksAndRefusesBlankNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("blanks around") << QStringLiteral("  n-1 ") << QStringList{QStringLiteral("  n-1 ")};
        // Blanks are disregarded for one question only, whether there is a number at all. In the
        // row above they are stored as typed, two in front and one behind.
        QTest::newRow("blanks only") << QStringLiteral("   ") << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void savingKeepsBlanksAndRefusesBlankNumbers()
    {
        QFETCH(QString, number);
        QFETCH(QStringList, stored);
        RecordsFixture fx;
        ScriptedMessages msgs;
        // An empty list marks the rows in which the save is refused. It decides the expected
        // message as well as the flags and texts checked below.
        if (stored.isEmpty())
            msgs.expect([](const MessageBox::Message &m) {
                QCOMPARE(m.text, EmptyAdd);
                QCOMPARE(m.title, QStringLiteral("档案名有错误"));
                QCOMPARE(m.icon, MessageBox::Icon::Information);
            });
        frmNewForm w;
        QVERIFY(showActive(&w));
        // In the row with an empty number this is the only text typed, so it alone makes edited()
        // true and gives the refused save something to keep.
        typeInto(&w, 2, QStringLiteral("desc"));
        typeInto(&w, 0, number);
        QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("SaveAdd")), Qt::LeftButton);
        settle();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.numbers(), stored);
        // Box 0 in both outcomes: for the next number after a save, for the correction after a
        // refusal.
        QCOMPARE(focused(&w), 0);
        QCOMPARE(w.recordSaved(), !stored.isEmpty());
        // A save clears the mark, so closing right afterwards asks no question. A refusal leaves
        // it set, and the text is still protected by the question.
        QCOMPARE(w.edited(), stored.isEmpty());
        // After a save the window is ready for the next record of the same type.
        QCOMPARE(text(&w, 2), stored.isEmpty() ? QStringLiteral("desc") : QString());
        QCOMPARE(text(&w, 4), QStringLiteral("合同"));
    }

    // A case saves its numbers, leaves something pending or not, and presses Esc. The outcome is
    // read in three places: whether the window is still open, which numbers the register holds,
    // and how often the repository was rebuilt.
    void closingTheAddWindow()
    {
        struct Case {
            const char *name;
            QStringList numbers; // saved one after another with SaveAdd
            QString pending;     // typed into the number and not saved
            bool changeBack;     // a change of the description undone again
            bool repositoryOpen;
            QList<QPair<QString, Answer>> messages;
            QStringList stored;
            // The rebuild belongs to the closing and not to the single save: two saves give 1. A
            // closed repository gives 0, and so does a window that stays open, even with s-1 saved
            // before.
            int rebuilds;
            bool staysOpen = false; // Yes could not save: what was typed stays
        };
        const QList<Case> cases = {
            {"nothing done", {}, {}, false, true, {}, {}, 0},
            {"changed and changed back, No", {}, {}, true, true, {{AddQuestion, Answer::No}}, {}, 0},
            {"Yes with an empty number",
             {},
             {},
             true,
             true,
             {{AddQuestion, Answer::Yes}, {EmptyAdd, Answer::Ok}},
             {},
             0,
             true},
            // Only No throws the record away: a question closed without an answer does not.
            {"question left without an answer",
             {},
             QStringLiteral("p-1"),
             false,
             true,
             {{AddQuestion, Answer::Cancel}},
             {},
             0,
             true},
            {"Yes with an empty number after a save",
             {QStringLiteral("s-1")},
             {},
             true,
             true,
             {{AddQuestion, Answer::Yes}, {EmptyAdd, Answer::Ok}},
             {QStringLiteral("s-1")},
             0,
             true},
            {"Yes saves",
             {},
             QStringLiteral("p-1"),
             false,
             true,
             {{AddQuestion, Answer::Yes}},
             {QStringLiteral("p-1")},
             1},
            {"two saves",
             {QStringLiteral("s-1"), QStringLiteral("s-2")},
             {},
             false,
             true,
             {},
             {QStringLiteral("s-1"), QStringLiteral("s-2")},
             1},
            {"saved, repository closed",
             {QStringLiteral("s-1")},
             {},
             false,
             false,
             {},
             {QStringLiteral("s-1")},
             0},
        };
        for (const Case &c : cases) {
            RecordsFixture fx;
            appState().RepositoryOpen = c.repositoryOpen;
            ScriptedMessages msgs;
            for (const auto &[message, answer] : c.messages)
                msgs.expect(message, answer);
            frmNewForm w;
            QVERIFY(showActive(&w));
            // A save empties the number box, so s-2 can be typed straight after s-1 without
            // clearing the box first.
            for (const QString &number : c.numbers) {
                typeInto(&w, 0, number);
                w.SaveAdd_Click();
            }
            // Types an x and takes it away again. The description is as empty as before, but the
            // edit mark tells that something was typed and does not compare texts, so the question
            // still comes.
            if (c.changeBack) {
                typeInto(&w, 2, QStringLiteral("x"));
                QTest::keyClick(field(&w, 2), Qt::Key_Backspace);
            }
            if (!c.pending.isEmpty())
                typeInto(&w, 0, c.pending);
            // Sent to the widget that has the focus and not to the window, as a real key press
            // would be.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            settle();
            QVERIFY2(msgs.allAnswered(), c.name);
            QVERIFY2(w.isVisible() == c.staysOpen, c.name);
            QCOMPARE(fx.numbers(), c.stored);
            QCOMPARE(fx.repository.rebuilds, c.rebuilds);
        }
    }

    // Every way of closing, with the focus in every box and the text there refused: one
    // message at a time (answered as a real box is, after the events due meanwhile), the
    // check of the field ExitB's click leaves ends before any question, and a Yes that
    // cannot save keeps the window and the texts. Put right, the same way saves it whole.
    void closingKeepsWhatWasTyped()
    {
        // No apostrophe and no taken number, so each of these can be typed and left without a
        // message.
        const QStringList good = {QStringLiteral("n-1"), QStringLiteral("a.doc"), QStringLiteral("desc"),
                                  QStringLiteral("ref")};
        // Box 0: a number another type has; boxes 1 to 3: an apostrophe; the locked type
        // box holds nothing to refuse.
        const QStringList bad = {QStringLiteral("DUP-1"), QStringLiteral("it's.doc"), QStringLiteral("it's"),
                                 QStringLiteral("it's")};
        // Indexed by CloseBox, EscKey and ExitButton, so the order here must stay that of the
        // enum.
        const char *const ways[] = {"close box", "Esc", "ExitB"};
        // One register for all cases: making one is most of a case's cost.
        RecordsFixture fx;
        // Two windows, three ways and five boxes make 30 cases. The 24 with a refused text close
        // twice, first in vain and then with a good text.
        for (const bool modify : {false, true}) {
            const QString question = modify ? ModifyQuestion : AddQuestion;
            for (int way = CloseBox; way <= ExitButton; ++way) {
                for (int box = 0; box < 5; ++box) {
                    const QString refusal = box == 0 ? Duplicate : Apostrophe;
                    // In order; the question is answered Yes.
                    const QStringList messages = box == 4            ? QStringList{question}
                                                 : way == ExitButton ? QStringList{refusal}
                                                                     : QStringList{question, refusal};
                    const QByteArray name =
                        QStringLiteral("%1, %2, focus in %3")
                            .arg(modify ? QStringLiteral("modify") : QStringLiteral("add"),
                                 QLatin1String(ways[way]))
                            .arg(box)
                            .toUtf8();
                    // A failing check returns from the function at once, so the case name is
                    // printed by a guard that runs on every way out of the loop body. It stays
                    // silent as long as no check has failed.
                    const auto failed = qScopeGuard([&] {
                        if (QTest::currentTestFailed())
                            qWarning("case: %s", name.constData());
                    });

                    // Brings the shared register and the rebuild count back to the same start for
                    // each case. m-1 is added last so that its line is the last one in
                    // everything(), which the expected result below relies on.
                    fx.reg.exec(QStringLiteral(R"(DELETE FROM "Detail")"));
                    fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("dup-1"));
                    fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"));
                    fx.repository.rebuilds = 0;
                    appState().CurrentRecordNo = QStringLiteral("m-1");
                    const QStringList before = fx.everything();
                    // The record saved whole: added, or in place of the one modified.
                    QStringList saved = before;
                    // Modifying replaces m-1, so its line, the last one, is dropped before the new
                    // one is appended. Adding keeps it, and the result has one line more.
                    if (modify)
                        saved.removeLast();
                    // A record's line is number, file, description, notes and type joined by bars,
                    // here n-1|a.doc|desc|ref|合同.
                    saved << good.join(QLatin1Char('|')) + QStringLiteral("|合同");

                    std::unique_ptr<RecordForm> w;
                    if (modify)
                        w = std::make_unique<frmModifyForm>();
                    else
                        w = std::make_unique<frmNewForm>();
                    QVERIFY(showActive(w.get()));
                    // Clears before typing, because the modify window starts out filled and in the
                    // second round a box may still hold its refused text. settle() lets the check
                    // of the box just left finish before the next box is touched.
                    auto replaceText = [&](int index, const QString &typed) {
                        QWidget *box = field(w.get(), index);
                        box->setFocus(Qt::MouseFocusReason);
                        if (auto *line = qobject_cast<QLineEdit *>(box))
                            line->clear();
                        else
                            static_cast<QPlainTextEdit *>(box)->clear();
                        QTest::keyClicks(box, typed);
                        settle();
                    };
                    // ExitB gets a real click, since a direct call of its handler would not move
                    // the focus and would pass over the check that sets this way apart from the
                    // other two.
                    auto closeBy = [&] {
                        if (way == CloseBox)
                            w->close();
                        else if (way == EscKey)
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                        else
                            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("ExitB")),
                                              Qt::LeftButton);
                        settle();
                    };
                    // The box that holds the focus is typed last.
                    for (int i = 0; i < 4; ++i)
                        if (i != box)
                            replaceText(i, good[i]);
                    // A bad text typed any earlier would be refused as soon as the focus went on
                    // to the next box, before the closing under test. The type box cannot be typed
                    // into, so there only the focus is set.
                    if (box < 4)
                        replaceText(box, bad[box]);
                    else
                        field(w.get(), 4)->setFocus(Qt::MouseFocusReason);

                    // Set up after the typing, so that the count of shown messages covers the
                    // closing and nothing before it.
                    ScriptedMessages msgs(ScriptedMessages::Answering::AfterEvents);
                    for (const QString &message : messages)
                        msgs.expect(message, message == question ? Answer::Yes : Answer::Ok);
                    closeBy();
                    QVERIFY(msgs.allAnswered());
                    // allAnswered() tells that the expected messages came; the equal count tells
                    // that no other came with them.
                    QCOMPARE(msgs.shown().size(), messages.size());
                    // The refusal has stopped the closing, even after a Yes: nothing is written,
                    // and the focus is in the box that has to be put right.
                    if (box < 4) {
                        QVERIFY(w->isVisible());
                        QCOMPARE(fx.everything(), before);
                        QCOMPARE(focused(w.get()), box);
                        for (int i = 0; i < 4; ++i) {
                            // A taken number goes, as when its box is left; nothing else does.
                            const QString kept = i != box ? good[i] : box == 0 ? QString() : bad[i];
                            QCOMPARE(text(w.get(), i), kept);
                        }
                        // Second round: the box now holds a good text, so the question is the only
                        // message left, for ExitB as well, whose check passes.
                        msgs.expect(question, Answer::Yes);
                        replaceText(box, good[box]);
                        closeBy();
                        QVERIFY(msgs.allAnswered());
                    }
                    QVERIFY(!w->isVisible());
                    // Box 4 gets here after one closing and the others after two, yet the register
                    // and the single rebuild must come out the same.
                    QCOMPARE(fx.everything(), saved);
                    QCOMPARE(fx.repository.rebuilds, 1);
                }
            }
        }
    }

    // Another instance on the same file may take the number after the field was left.
    void saveRefusesANumberTakenMeanwhile()
    {
        RecordsFixture fx;
        ScriptedMessages msgs;
        msgs.expect(Duplicate);
        frmNewForm w;
        QVERIFY(showActive(&w));
        // late-1 is still free when the box is left, so that check passes. LATE-1 is stored
        // afterwards under another type, and the save has to look the number up again by itself.
        typeInto(&w, 0, QStringLiteral("late-1"));
        leave(&w, 0);
        typeInto(&w, 2, QStringLiteral("kept"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("LATE-1"));
        w.SaveAdd_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.numbers(), QStringList{QStringLiteral("LATE-1")});
        QCOMPARE(text(&w, 2), QStringLiteral("kept"));
        QCOMPARE(focused(&w), 0);
    }

    // Another instance deleted or renamed the type after the add window opened: the save
    // says so, writes nothing, and the window keeps every text.
    void addUnderATypeGoneMeanwhile_data()
    {
        QTest::addColumn<bool>("renamed"); // else deleted
        QTest::newRow("type deleted") << false;
        QTest::newRow("type renamed") << true;
    }
    void addUnderATypeGoneMeanwhile()
    {
        QFETCH(bool, renamed);
        RecordsFixture fx;
        frmNewForm w;
        QVERIFY(showActive(&w));
        typeInto(&w, 0, QStringLiteral("n-1"));
        leave(&w, 0);
        typeInto(&w, 2, QStringLiteral("kept"));
        {
            // Plays the other instance, on a connection of its own. It goes at the end of the
            // block, before the save, so that it plays no part in what the save does.
            Database other = openRegister();
            if (renamed)
                ArchiveTypes::rename(other, QStringLiteral("合同"), QStringLiteral("协议"));
            else
                ArchiveTypes::remove(other, QStringLiteral("合同"));
        }
        // Taken after the other instance's change, so the comparison shows only what the save did.
        const QStringList before = fx.everything();
        ScriptedMessages msgs;
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("该档案类型已被其他操作员修改或删除，不能保存！"));
            QCOMPARE(m.title, QStringLiteral("警告!"));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        w.SaveAdd_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.everything(), before);
        QVERIFY(w.isVisible());
        QCOMPARE(text(&w, 0), QStringLiteral("n-1"));
        QCOMPARE(text(&w, 2), QStringLiteral("kept"));
        QVERIFY(!w.recordSaved());
    }

    void registerFailureKeepsWhatWasTyped_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("lookupMessage");
        QTest::addColumn<QString>("saveMessage");
        // With the file gone, the lookup on leaving the number fails too, so the message comes
        // there as well as on saving.
        QTest::newRow("missing") << false << Missing << Missing;
        // The lock stops the write but not the read: the lookup on leaving the number gets through
        // without a message, and only the save fails.
        QTest::newRow("locked by another instance") << true << QString() << Busy;
    }
    void registerFailureKeepsWhatWasTyped()
    {
        QFETCH(bool, locked);
        QFETCH(QString, lookupMessage);
        QFETCH(QString, saveMessage);
        if (locked)
            SKIP_ON_SERVER("a held file lock; the server's lock waits are tested in the server tests");
        RecordsFixture fx;
        const QString path = appState().DatabasePath;
        // Declared before the transaction, because locals are destroyed in reverse order and the
        // transaction must end while its database still exists. The resets further down keep to
        // the same order.
        std::optional<Database> other;
        std::optional<Transaction> writing;
        if (locked) {
            other.emplace(Database::open(path, appState().ConnectString));
            // Stays open while the window works, so that both of its attempts to save find the
            // register locked.
            writing.emplace(*other);
        } else {
            // Points to a folder that is not there. The real register is left as it is, so putting
            // the old path back is enough for the second half of the test.
            appState().DatabasePath = fx.reg.folder() + QStringLiteral("/gone/File.Mdb");
        }
        ScriptedMessages msgs;
        if (!lookupMessage.isEmpty())
            msgs.expect(lookupMessage);
        // In this order: SaveAdd_Click() fails, ExitB_Click() asks, and the save after Yes fails
        // again. Together with the lookup message that makes four messages in the missing row and
        // three in the locked one.
        msgs.expect(saveMessage).expect(AddQuestion, Answer::Yes).expect(saveMessage);
        frmNewForm w;
        QVERIFY(showActive(&w));
        typeInto(&w, 0, QStringLiteral("n-1"));
        leave(&w, 0);
        typeInto(&w, 2, QStringLiteral("typed"));
        w.SaveAdd_Click();
        w.ExitB_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(w.isVisible());
        QCOMPARE(text(&w, 0), QStringLiteral("n-1"));
        QCOMPARE(text(&w, 2), QStringLiteral("typed"));

        // Once the register is back, the same texts are saved.
        writing.reset();
        other.reset();
        appState().DatabasePath = path;
        w.SaveAdd_Click();
        QCOMPARE(fx.numbers(), QStringList{QStringLiteral("n-1")});
    }

    void modifyLooksUpOnlyAnotherNumber_data()
    {
        QTest::addColumn<QStringList>("typed"); // left one after another
        QTest::addColumn<QString>("message");
        QTest::newRow("own number") << QStringList{QStringLiteral("m-1")} << QString();
        QTest::newRow("own number in another letter case") << QStringList{QStringLiteral("M-1")} << QString();
        // x-1 is looked up while the register is still there. Going back to m-1 must need no
        // lookup, so the comparison has to be with the number the window was opened for and not
        // with the one left last.
        QTest::newRow("another, then own back")
            << QStringList{QStringLiteral("x-1"), QStringLiteral("m-1")} << QString();
        QTest::newRow("number of another type") << QStringList{QStringLiteral("L-1")} << Duplicate;
    }
    void modifyLooksUpOnlyAnotherNumber()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-1"));
        appState().CurrentRecordNo = QStringLiteral("m-1");
        ScriptedMessages msgs;
        if (!message.isEmpty())
            msgs.expect(message);
        frmModifyForm w;
        QVERIFY(showActive(&w));
        // The last number is told by its address and not by its text, so a list could hold the
        // same number twice.
        for (const QString &number : typed) {
            // The last number is left with the register gone: a lookup would be reported.
            if (&number == &typed.last() && message.isEmpty())
                appState().DatabasePath = fx.reg.folder() + QStringLiteral("/gone/File.Mdb");
            auto *line = static_cast<QLineEdit *>(field(&w, 0));
            line->setFocus();
            line->clear();
            QTest::keyClicks(line, number);
            leave(&w, 0);
        }
        QVERIFY(msgs.allAnswered());
        // A free number or the record's own stays as typed, M-1 with its capital. A taken one is
        // cleared, as in the add window.
        QCOMPARE(text(&w, 0), message.isEmpty() ? typed.last() : QString());
    }

    void modifySaveReplacesTheRecord_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("description");
        // Saving without any edit still goes the whole way: the window closes and the repository
        // is rebuilt once.
        QTest::newRow("unchanged") << QStringLiteral("m-1") << QStringLiteral("旧说明");
        QTest::newRow("same number, new description") << QStringLiteral("m-1") << QStringLiteral("new");
        QTest::newRow("new number") << QStringLiteral("m-2") << QStringLiteral("旧说明");
        // The number differs from the stored one in letter case only. It must not be refused as a
        // duplicate of itself, and the new spelling must reach the register.
        QTest::newRow("own number in another letter case") << QStringLiteral("M-1") << QStringLiteral("旧说明");
    }
    void modifySaveReplacesTheRecord()
    {
        QFETCH(QString, number);
        QFETCH(QString, description);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("other"));
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"), QStringLiteral("a.doc"),
                         QStringLiteral("旧说明"), QStringLiteral(" 参考 "));
        // The window takes its texts from here and not from the register, so they have to repeat
        // the record stored above, the blanks around the notes included.
        fx.repository.detail = {QStringLiteral("合同"), QStringLiteral("a.doc"), QStringLiteral("旧说明"),
                                QStringLiteral(" 参考 ")};
        appState().CurrentRecordNo = QStringLiteral("m-1");
        ScriptedMessages msgs;
        frmModifyForm w;
        QVERIFY(showActive(&w));
        // A box whose text does not change is left alone, so the first row saves without anything
        // having been typed.
        if (number != text(&w, 0)) {
            static_cast<QLineEdit *>(field(&w, 0))->clear();
            typeInto(&w, 0, number);
        }
        if (description != text(&w, 2)) {
            static_cast<QPlainTextEdit *>(field(&w, 2))->clear();
            typeInto(&w, 2, description);
        }
        w.SaveAdd_Click();
        settle();
        // A successful save closes the modify window, whereas the add window stays open for the
        // next record.
        QVERIFY(!w.isVisible());
        QCOMPARE(fx.repository.rebuilds, 1);
        // The types come first, then one line per record. other||||Letters has three empty texts
        // between number and type. The exact list also shows that the old m-1 does not stay behind
        // beside a new number.
        QCOMPARE(fx.everything(),
                 (QStringList{
                     QStringLiteral("合同"), QStringLiteral("Letters"), QStringLiteral("other||||Letters"),
                     number + QStringLiteral("|a.doc|") + description + QStringLiteral("| 参考 |合同")}));
    }

    // A save that changes nothing writes the texts back as they stand in the register, line
    // ends of files brought in from elsewhere included.
    void modifyKeepsTheStoredTexts_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("notes");
        const QString same = QStringLiteral("m-1");
        // QPlainTextEdit gives line ends back as a line feed, so this description would come out
        // one character shorter, \n for \r\n, if the save simply took the text from the box.
        QTest::newRow("CR LF") << same << QStringLiteral("第一行\r\n第二行") << QStringLiteral("甲\r\n乙\r\n");
        QTest::newRow("lone CR") << same << QStringLiteral("第一行\r第二行") << QStringLiteral("丙");
        QTest::newRow("line feed") << same << QStringLiteral("第一行\n第二行") << QStringLiteral("\n");
        // toPlainText() also turns a no-break space into a plain one and U+2028 into a line feed.
        // Neither change would be visible to the operator.
        QTest::newRow("no-break space and line separator")
            << same << QStringLiteral("编号\u00A0001") << QStringLiteral("甲\u2028乙");
        // An edit of one box must not cost the others their stored form: the number becomes m-2
        // while the description keeps its CR LF.
        QTest::newRow("CR LF, the number changed")
            << QStringLiteral("m-2") << QStringLiteral("第一行\r\n第二行") << QStringLiteral("丁");
    }
    void modifyKeepsTheStoredTexts()
    {
        QFETCH(QString, number);
        QFETCH(QString, description);
        QFETCH(QString, notes);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"), QStringLiteral("a.doc"), description, notes);
        fx.repository.detail = {QStringLiteral("合同"), QStringLiteral("a.doc"), description, notes};
        appState().CurrentRecordNo = QStringLiteral("m-1");
        ScriptedMessages msgs;
        frmModifyForm w;
        QVERIFY(showActive(&w));
        if (number != text(&w, 0)) {
            static_cast<QLineEdit *>(field(&w, 0))->clear();
            typeInto(&w, 0, number);
        }
        w.SaveAdd_Click();
        settle();
        QVERIFY(!w.isVisible());
        // Compared with the texts as they were put into the register, so a conversion on the way
        // through the window would show up here.
        QCOMPARE(fx.everything(),
                 (QStringList{QStringLiteral("合同"), QStringLiteral("Letters"),
                              number + QStringLiteral("|a.doc|") + description + QLatin1Char('|') + notes +
                                  QStringLiteral("|合同")}));
    }

    // In every outcome the register holds exactly one record: a saved m-9 takes the place of m-1
    // and does not stand beside it, and without a save m-1 is still there.
    void closingTheModifyWindow()
    {
        struct Case {
            const char *name;
            bool edit;
            QString number; // what the number field holds at closing
            QList<QPair<QString, Answer>> messages;
            QString stored;
            int rebuilds;
            bool staysOpen = false; // Yes could not save: what was typed stays
        };
        const QList<Case> cases = {
            {"no edit", false, QStringLiteral("m-1"), {}, QStringLiteral("m-1"), 0},
            {"edit, No",
             true,
             QStringLiteral("m-9"),
             {{ModifyQuestion, Answer::No}},
             QStringLiteral("m-1"),
             0},
            {"edit, Yes",
             true,
             QStringLiteral("m-9"),
             {{ModifyQuestion, Answer::Yes}},
             QStringLiteral("m-9"),
             1},
            {"edit, question left without an answer",
             true,
             QStringLiteral("m-9"),
             {{ModifyQuestion, Answer::Cancel}},
             QStringLiteral("m-1"),
             0,
             true},
            {"Yes with an empty number",
             true,
             QString(),
             {{ModifyQuestion, Answer::Yes}, {EmptyModify, Answer::Ok}},
             QStringLiteral("m-1"),
             0,
             true},
        };
        for (const Case &c : cases) {
            RecordsFixture fx;
            fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"));
            appState().CurrentRecordNo = QStringLiteral("m-1");
            ScriptedMessages msgs;
            for (const auto &[message, answer] : c.messages)
                msgs.expect(message, answer);
            frmModifyForm w;
            QVERIFY(showActive(&w));
            // Without clear(), m-9 would be typed onto the loaded m-1. In the case with an empty
            // number nothing is typed, so the clearing alone has to count as the edit.
            if (c.edit) {
                static_cast<QLineEdit *>(field(&w, 0))->clear();
                typeInto(&w, 0, c.number);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            settle();
            QVERIFY2(msgs.allAnswered(), c.name);
            QVERIFY2(w.isVisible() == c.staysOpen, c.name);
            QCOMPARE(fx.numbers(), QStringList{c.stored});
            QCOMPARE(fx.repository.rebuilds, c.rebuilds);
        }
    }

    // Another instance deleted the record or renamed its type after the window opened: the
    // save says so, brings nothing back, and the window keeps every text.
    void modifyOfARecordGoneMeanwhile_data()
    {
        QTest::addColumn<bool>("typeRenamed"); // else the record deleted
        QTest::addColumn<bool>("onClosing");   // Yes to the closing question, else SaveAdd
        QTest::newRow("deleted, SaveAdd") << false << false;
        QTest::newRow("deleted, Yes on closing") << false << true;
        QTest::newRow("type renamed, SaveAdd") << true << false;
        QTest::newRow("type renamed, Yes on closing") << true << true;
    }
    void modifyOfARecordGoneMeanwhile()
    {
        QFETCH(bool, typeRenamed);
        QFETCH(bool, onClosing);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"), QStringLiteral("a.doc"));
        fx.repository.detail = {QStringLiteral("合同"), QStringLiteral("a.doc"), QString(), QString()};
        appState().CurrentRecordNo = QStringLiteral("m-1");
        frmModifyForm w;
        QVERIFY(showActive(&w));
        // Typed while the record is still there, so the window has something to lose when the save
        // is refused.
        typeInto(&w, 3, QStringLiteral("typed"));
        if (typeRenamed) {
            Database other = openRegister();
            ArchiveTypes::rename(other, QStringLiteral("合同"), QStringLiteral("协议"));
        } else {
            // Empties the whole table, which holds only m-1 here.
            fx.reg.exec(QStringLiteral(R"(DELETE FROM "Detail")"));
        }
        // Already reflects the deletion or the new type name. The save may neither bring the row
        // back nor write anything under the old name.
        const QStringList before = fx.everything();
        ScriptedMessages msgs;
        if (onClosing)
            msgs.expect(ModifyQuestion, Answer::Yes);
        // A deleted record and a renamed type lead to the same message, which names both
        // possibilities and does not tell them apart.
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("该档案已被其他操作员修改或删除，不能保存！"));
            QCOMPARE(m.title, QStringLiteral("警告!"));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        if (onClosing)
            w.ExitB_Click();
        else
            w.SaveAdd_Click();
        settle();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.everything(), before);
        QVERIFY(w.isVisible());
        // Box 4 still reads 合同 where the type is now called 协议: the window is not refreshed under
        // the operator's hands.
        const QStringList kept = {QStringLiteral("m-1"), QStringLiteral("a.doc"), QString(),
                                  QStringLiteral("typed"), QStringLiteral("合同")};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(text(&w, i), kept[i]);
        // Nothing was written, so there is nothing new for the repository to show.
        QCOMPARE(fx.repository.rebuilds, 0);
    }

    // The engine refusing the new row after the old one was deleted: nothing changes, and
    // the operator's texts stay in the open window.
    void modifyFailingHalfWayLeavesTheRegister()
    {
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("m-1"), QStringLiteral("a.doc"));
        // Made after the record is added, or that insert would be refused as well. The named
        // object keeps the refusal in force up to the end of the test; an unnamed one would be
        // gone by the next statement.
        const EngineRefusal refusal(QStringLiteral(R"(BEFORE INSERT ON "Detail")"));
        appState().CurrentRecordNo = QStringLiteral("m-1");
        const QStringList before = fx.everything();
        ScriptedMessages msgs;
        msgs.expect(Refused);
        frmModifyForm w;
        QVERIFY(showActive(&w));
        typeInto(&w, 3, QStringLiteral("typed"));
        w.SaveAdd_Click();
        QVERIFY(msgs.allAnswered());
        // m-1 must still be there although its row was deleted before the insert failed, so both
        // steps have to be undone together.
        QCOMPARE(fx.everything(), before);
        QVERIFY(w.isVisible());
        QCOMPARE(text(&w, 3), QStringLiteral("typed"));
        QCOMPARE(fx.repository.rebuilds, 0);
    }

    void positionIsKeptPerWindow_data()
    {
        QTest::addColumn<bool>("modify");
        // The windows store under different sections, so moving one leaves the remembered place of
        // the other alone.
        QTest::addColumn<QString>("section");
        QTest::newRow("add") << false << QStringLiteral("AddNew");
        QTest::newRow("modify") << true << QStringLiteral("Modify");
    }
    void positionIsKeptPerWindow()
    {
        QFETCH(bool, modify);
        QFETCH(QString, section);
        RecordsFixture fx;
        appState().CurrentRecordNo = QStringLiteral("m-1");
        // The return type is spelled out because the two branches give different unique_ptr types,
        // from which a lambda cannot deduce a single one.
        auto make = [&]() -> std::unique_ptr<RecordForm> {
            if (modify)
                return std::make_unique<frmModifyForm>();
            return std::make_unique<frmNewForm>();
        };
        {
            // The position is stored by the time close() has returned. The block then destroys the
            // window, so the second one can only learn the place from the settings.
            auto w = make();
            w->show();
            w->move(150, 90);
            w->close();
        }
        // Stored as text and in twips, not pixels. Loading converts it back, and 150 and 90 must
        // come out again without a rounding difference.
        QCOMPARE(Settings::read(Settings::executableApp(), section, Settings::PositionLeft),
                 QString::number(Twips::fromPixels(150)));
        auto again = make();
        QCOMPARE(again->pos(), QPoint(150, 90));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code is included at the very
// end, where the class is already defined.
DOSSIVA_TEST(RecordWindowsTest)
#include "test_record_windows.moc"
