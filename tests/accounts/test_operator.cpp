/*
 * Drives the operator window, which lists, adds and deletes accounts, and checks both what it
 * shows and what ends up in the register. A test builds a TestRegister, then ScriptedMessages,
 * then the Operators helper, which logs in admin as super and opens the window. Actions go through
 * widgets or handlers, and the User table is read back with SQL. Several tests change the table or
 * AppState after the window has opened, so that the grid is out of date and the command has to
 * find out by itself. Expected boxes are scripted before the action, because they are answered
 * while it runs.
 */
#include "TestSupport.h"

#include "accounts/Password.h"
#include "accounts/frmOperator.h"
#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "app/Windows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Used for the logged-in level as well as for accounts, so the spelling has to match the text
// stored in the 权限 column.
const QString Super = QStringLiteral("超级权限");

// An operator window on the register, shown and active, for the super account.
struct Operators {
    // Operator and level are set before the window is made, as a login would leave them. The wait
    // matters because focusWidget() and the check on leaving the repeat box depend on an active
    // window. A failing QVERIFY leaves only this constructor; the test is marked as failed but
    // goes on.
    Operators()
    {
        appState().CurrentOperator = QStringLiteral("admin");
        appState().CurrentAuthority = Super;
        window = std::make_unique<frmOperator>();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Gives null when no child has that name and type, for example after a widget was renamed.
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QTableWidget *grid() const { return child<QTableWidget>("Grid1"); }
    // Box 1 is the name, 2 the password, 3 its repetition.
    QLineEdit *box(int n) const { return child<QLineEdit>(n == 1 ? "Text1" : n == 2 ? "Text2" : "Text3"); }
    QAction *action(const char *name) const { return child<QAction>(name); }

    // A cell without an item and a cell with empty text both give an empty string, so the tests
    // need not know how the blank rows are filled.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = grid()->item(row, column);
        return item ? item->text() : QString();
    }

    // Writes the same password into both boxes and calls the handler directly, which passes by the
    // enabled state of the button. The level has to be one of the listed texts, since
    // setCurrentText on a box that is not editable ignores others.
    void add(const QString &name, const QString &password, const QString &authority = QStringLiteral("只能添加"))
    {
        box(1)->setText(name);
        box(2)->setText(password);
        box(3)->setText(password);
        child<QComboBox>("cmbAuthority")->setCurrentText(authority);
        window->Command1_Click();
    }

    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the grid
    // around it.
    void clickCell(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        const QRect rect = grid()->visualRect(grid()->model()->index(row, column));
        QTest::mouseClick(grid()->viewport(), button, {}, rect.center());
    }

    // Owns the window, so the window must not delete itself on closing; closingKeepsThePlace
    // switches that off.
    std::unique_ptr<frmOperator> window;
};

// An unknown account and an empty password both come back as an empty string.
QString stored(TestRegister &reg, const QString &uid)
{
    const QStringList rows = reg.column(QStringLiteral(R"(SELECT "PWD" FROM "User" WHERE "UID" = ?)"), {uid});
    return rows.isEmpty() ? QString() : rows.first();
}

} // namespace

class OperatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // AppState needs no reset here, because the Operators constructor sets the operator and the
    // level anew for each test.
    void init() { clearSettings(); }

    void gridShowsAccountsMaskedWithThreeEmptyRows()
    {
        TestRegister reg({{"admin", "secret"}, {"clerk", "pw1", "只能添加"}});
        // Written straight into the table, so that the stored PWD itself is empty.
        reg.exec(QStringLiteral(R"(INSERT INTO "User" VALUES ('nopw', '', '不能修改'))"));
        ScriptedMessages msgs;
        Operators ops;
        QTableWidget *grid = ops.grid();

        QCOMPARE(grid->columnCount(), 3);
        // Three accounts and three blank rows make six; accountCount leaves the blank ones out.
        QCOMPARE(grid->rowCount(), 3 + 3);
        QCOMPARE(ops.window->accountCount(), 3);
        const QStringList headers = {"操作员", "口令", "权限"};
        // One pixel is 15 twips, rounded to the nearest: 800 / 15 = 53.3 gives 53, 1210 / 15 =
        // 80.7 gives 81, 1130 / 15 = 75.3 gives 75.
        const int widths[] = {53, 81, 75}; // 800, 1210 and 1130 twips
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(grid->horizontalHeaderItem(c)->text(), headers[c]);
            QCOMPARE(grid->columnWidth(c), widths[c]);
        }
        // The mask has six stars whatever the password: secret has six characters and pw1 three.
        // Only an empty stored password shows as an empty cell.
        const QStringList expected[] = {{"admin", "******", "超级权限"},
                                        {"clerk", "******", "只能添加"},
                                        {"nopw", "", "不能修改"}};
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(ops.cell(r, c), r < 3 ? expected[r][c] : QString());
                // Never a password or its stored form.
                QVERIFY(!ops.cell(r, c).contains(QLatin1Char('$')));
            }
        }
        // The row commands work on the current cell, so after loading they point at the first
        // account.
        QCOMPARE(grid->currentRow(), 0);
        QCOMPARE(grid->currentColumn(), 0);
        QVERIFY(grid->isVisible());
    }

    void addingStoresTheTrimmedNameAndTheHash()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        ops.add(QStringLiteral("  li  "), QStringLiteral(" pass "), QStringLiteral("可以修改"));

        // Ordering by rowid gives the order of insertion, so the new account is expected last, as
        // in the grid below.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User" ORDER BY rowid)")),
                 (QStringList{"admin", "li"}));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "权限" FROM "User" WHERE "UID" = 'li')")),
                 QStringList{"可以修改"});
        const QString hash = stored(reg, QStringLiteral("li"));
        QVERIFY(!hash.contains(QStringLiteral("pass")));
        QVERIFY(VerifyPassword(QStringLiteral("pass"), hash));
        QCOMPARE(ops.grid()->rowCount(), 2 + 3);
        QCOMPARE(ops.cell(1, 0), QStringLiteral("li"));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(ops.box(n)->text().isEmpty());
        // The text boxes are emptied but the chosen level stays, and the focus returns to the
        // name, ready for the next account.
        QCOMPARE(ops.child<QComboBox>("cmbAuthority")->currentText(), QStringLiteral("可以修改"));
        QCOMPARE(QApplication::focusWidget(), ops.box(1));
    }

    void addingIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("left"); // Text1 afterwards
        // An existing name is found regardless of letter case, so ADMIN collides with admin, and
        // the name box is emptied. The apostrophe row keeps its text so that it can be corrected.
        QTest::newRow("other letter case") << "ADMIN" << "操作员< ADMIN >已经存在,不能继续!    " << "Dossiva" << "";
        QTest::newRow("apostrophe") << "o'k" << "操作员姓名之中有特殊字符<'>,请删除。" << "提示：" << "o'k";
    }

    void addingIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, left);
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        // Capturing by reference works because the box is answered inside ops.add, while the
        // fetched values are still alive.
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, message);
            QCOMPARE(m.title, title);
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
        });
        ops.add(name, QStringLiteral("x"));
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "User")")), QStringList{"1"});
        QCOMPARE(ops.box(1)->text(), left);
        QCOMPARE(QApplication::focusWidget(), ops.box(1));
    }

    void saveIsEnabledOnlyForANonBlankName()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        auto *save = ops.child<QPushButton>("Command1");
        QVERIFY(!save->isEnabled());
        // Only the first element spells out std::pair; the list type is deduced from it and the
        // others follow. The last value empties the box after a valid name, so the button has to
        // go off again as well.
        for (const auto &[text, enabled] : {std::pair{"   ", false}, {" a ", true}, {"", false}}) {
            ops.box(1)->setText(QString::fromUtf8(text));
            QCOMPARE(save->isEnabled(), enabled);
        }
        QCOMPARE(TextLimit::limit(ops.box(1)), 5);
        QCOMPARE(TextLimit::limit(ops.box(2)), 20);
        QCOMPARE(ops.box(2)->echoMode(), QLineEdit::Password);
        QCOMPARE(ops.box(3)->echoMode(), QLineEdit::Password);
        auto *authority = ops.child<QComboBox>("cmbAuthority");
        QVERIFY(!authority->isEditable());
        // The preselected level is the lowest one, so a new account gets more only by choice.
        QCOMPARE(authority->currentText(), QStringLiteral("只能添加"));
    }

    void leavingTheRepeatBoxWithAMismatchEmptiesBoth()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        ops.box(2)->setText(QStringLiteral("abc"));
        ops.box(3)->setText(QStringLiteral("abd"));
        // The box needs the focus first, since the comparison runs when it loses it. Setting the
        // texts alone triggers nothing.
        ops.box(3)->setFocus();
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("两次口令不符，请重新再来    "));
            QCOMPARE(m.title, QStringLiteral("口令不符"));
            QCOMPARE(m.icon, MessageBox::Icon::Information);
        });
        // The focus is sent to the level box, but after the message it has to be back in the first
        // password box, where typing starts again.
        ops.child<QComboBox>("cmbAuthority")->setFocus();
        QVERIFY(msgs.allAnswered());
        QVERIFY(ops.box(2)->text().isEmpty());
        QVERIFY(ops.box(3)->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), ops.box(2));

        // Equal apart from blanks: no message.
        ops.box(2)->setText(QStringLiteral("abc"));
        // The comparison ignores the outer blanks but does not rewrite the box, as the last check
        // shows.
        ops.box(3)->setText(QStringLiteral(" abc "));
        ops.box(3)->setFocus();
        ops.box(1)->setFocus();
        QCOMPARE(ops.box(3)->text(), QStringLiteral(" abc "));
    }

    void clickingSaveFromAMismatchStoresNothing()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        ops.box(1)->setText(QStringLiteral("wang"));
        ops.box(2)->setText(QStringLiteral("abc"));
        ops.box(3)->setText(QStringLiteral("abd"));
        ops.box(3)->setFocus();
        msgs.expect(QStringLiteral("两次口令不符，请重新再来    "));
        // A real click, unlike add(), takes the focus from the repeat box, so the mismatch is
        // reported first. Nothing may be saved after that, and the name stays for the next try.
        QTest::mouseClick(ops.child<QPushButton>("Command1"), Qt::LeftButton);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "User")")), QStringList{"1"});
        QVERIFY(ops.box(2)->text().isEmpty());
        QCOMPARE(ops.box(1)->text(), QStringLiteral("wang"));
    }

    // The rows vary the column because the account is taken from the row: wherever the current
    // cell stands, the question names clerk.
    void deletingAsksWithNoAsDefault_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("name column, yes") << 0 << int(MessageBox::Answer::Yes) << QStringList{"admin"};
        QTest::newRow("authority column, yes") << 2 << int(MessageBox::Answer::Yes) << QStringList{"admin"};
        QTest::newRow("password column, no") << 1 << int(MessageBox::Answer::No) << QStringList{"admin", "clerk"};
    }

    void deletingAsksWithNoAsDefault()
    {
        QFETCH(int, column);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        // Both accounts are super by default, so neither the last-account rule nor the last-super
        // rule stands in the way of deleting clerk.
        TestRegister reg({{"admin", "secret"}, {"clerk", "pw"}});
        ScriptedMessages msgs;
        Operators ops;
        ops.grid()->setCurrentCell(1, column);
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("真的要删除[clerk]操作员吗（Y/N）？"));
            QCOMPARE(m.title, QStringLiteral("确认删除"));
            QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
            QCOMPARE(m.defaultButton, MessageBox::Answer::No);
        }, MessageBox::Answer(answer));
        // trigger() does nothing on a disabled action, so this also relies on the command being
        // enabled for an account row.
        ops.action("MnuDeleteAccount")->trigger();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User" ORDER BY rowid)")), left);
        // The grid is filled again after a deletion: one account left gives 1 + 3 = 4 rows, two
        // give 5.
        QCOMPARE(ops.grid()->rowCount(), int(left.size()) + 3);
    }

    void theLastAccountStays()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("仅剩下当前用户了,不能继续,请注意!    "));
            QCOMPARE(m.title, QStringLiteral("不能删除"));
            QCOMPARE(m.icon, MessageBox::Icon::Question);
        });
        // Row 0 is current after loading. With one account the refusal comes at once, without the
        // question whether to delete.
        ops.window->DeleteSelectedOperator();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User")")), QStringList{"admin"});

        // An empty row deletes nothing and asks nothing.
        ops.grid()->setCurrentCell(2, 0);
        ops.window->DeleteSelectedOperator();
        QCOMPARE(msgs.shown().size(), 1);
    }

    void theLastAccountStaysWhenAnotherInstanceDeletedMeanwhile()
    {
        TestRegister reg({{"admin", "secret"}, {"clerk", "pw"}});
        ScriptedMessages msgs;
        Operators ops;
        // The operator becomes clerk because admin is about to vanish; a deleted operator would be
        // turned away for lacking super rights before the rule tested here came into play.
        appState().CurrentOperator = QStringLiteral("clerk");
        reg.exec(QStringLiteral(R"(DELETE FROM "User" WHERE "UID" = 'admin')"));
        // The grid was filled before the deletion, so clerk is still in row 1 and two accounts are
        // shown. Hence the question comes first, and the refusal follows only when the register is
        // asked after the Yes.
        ops.grid()->setCurrentCell(1, 0);
        msgs.expect(QStringLiteral("真的要删除[clerk]操作员吗（Y/N）？"), MessageBox::Answer::Yes);
        msgs.expect(QStringLiteral("仅剩下当前用户了,不能继续,请注意!    "));
        ops.window->DeleteSelectedOperator();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User")")), QStringList{"clerk"});
    }

    // Nobody could manage the accounts any more: the last super account stays, also when
    // another instance took the other one meanwhile.
    void theLastSuperAccountStays_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("left");
        // Here the grid already shows a single super account, so the refusal comes without a
        // question. In the other rows it still shows two, and the register decides after the Yes.
        QTest::newRow("the only one") << QString() << false << QStringList{"admin", "clerk", "boss"};
        QTest::newRow("another deleted meanwhile")
            << R"(DELETE FROM "User" WHERE "UID" = 'boss')" << true << QStringList{"admin", "clerk"};
        QTest::newRow("another demoted meanwhile")
            << R"(UPDATE "User" SET "权限" = '可以修改' WHERE "UID" = 'boss')" << true
            << QStringList{"admin", "clerk", "boss"};
    }
    void theLastSuperAccountStays()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, asked);
        QFETCH(QStringList, left);
        // Without a change from outside, boss starts as 可以修改, which leaves admin as the only super
        // account.
        const bool bossIsSuper = !meanwhile.isEmpty();
        TestRegister reg({{"admin", "secret"},
                          {"clerk", "pw", "只能添加"},
                          {"boss", "pw", bossIsSuper ? Super : QStringLiteral("可以修改")}});
        ScriptedMessages msgs;
        Operators ops;
        // Done after the window has read its list, so that boss still stands there as super.
        if (bossIsSuper)
            reg.exec(meanwhile);
        ops.grid()->setCurrentCell(0, 0);
        if (asked)
            msgs.expect(QStringLiteral("真的要删除[admin]操作员吗（Y/N）？"), MessageBox::Answer::Yes);
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("仅剩下这一个超级权限的帐号了,不能继续,请注意!    "));
            QCOMPARE(m.title, QStringLiteral("不能删除"));
            QCOMPARE(m.icon, MessageBox::Icon::Question);
        });
        ops.window->DeleteSelectedOperator();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User" ORDER BY rowid)")), left);

        // Another super account may go.
        reg.exec(QStringLiteral(R"(INSERT INTO "User" VALUES ('chief', '', '超级权限'))"));
        // The new account was written past the window, so the grid has to be filled again. With
        // chief as second super account even the logged-in admin can be deleted.
        ops.window->FillOperatorGrid();
        ops.grid()->setCurrentCell(0, 0);
        msgs.expect(QStringLiteral("真的要删除[admin]操作员吗（Y/N）？"), MessageBox::Answer::Yes);
        ops.window->DeleteSelectedOperator();
        QVERIFY(msgs.allAnswered());
        QVERIFY(!reg.column(QStringLiteral(R"(SELECT "UID" FROM "User")")).contains(QStringLiteral("admin")));
    }

    // Another instance deleted or demoted the operator logged in here: the window's commands
    // ask the register, not the level of the login.
    void anOperatorNoLongerSuperIsRefused_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("deleted") << R"(DELETE FROM "User" WHERE "UID" = 'admin')";
        QTest::newRow("demoted") << R"(UPDATE "User" SET "权限" = '可以修改' WHERE "UID" = 'admin')";
    }
    void anOperatorNoLongerSuperIsRefused()
    {
        QFETCH(QString, meanwhile);
        // boss is a second super account, so the last-super rule cannot be what stops the
        // deletion.
        TestRegister reg({{"admin", "secret"}, {"boss", "pw"}, {"clerk", "pw", "只能添加"}});
        ScriptedMessages msgs;
        Operators ops;
        reg.exec(meanwhile);
        // Read after the outside change, so the final comparison covers only what the window's
        // commands did.
        const QStringList before = reg.column(QStringLiteral(R"(SELECT "UID" FROM "User" ORDER BY rowid)"));
        const QString refusal = QStringLiteral("只有超级权限的操作员才能管理操作员帐号！");

        msgs.expect(refusal);
        ops.add(QStringLiteral("wang"), QStringLiteral("pw"), Super);
        // The refused addition leaves the grid as it was, so row 1 is still boss, also when admin
        // is already gone from the table.
        ops.grid()->setCurrentCell(1, 0);
        // AppState still says super, so the question is asked and the refusal follows the Yes. In
        // onlyTheSuperAuthorityMayUseIt the level in AppState is lower, and the refusal comes
        // without a question.
        msgs.expect(QStringLiteral("真的要删除[boss]操作员吗（Y/N）？"), MessageBox::Answer::Yes);
        msgs.expect(refusal);
        ops.window->DeleteSelectedOperator();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User" ORDER BY rowid)")), before);
    }

    void gridClicksEnableTheRowCommands()
    {
        TestRegister reg({{"admin", "secret"}, {"clerk", "pw"}});
        ScriptedMessages msgs;
        RecordingMainFrame main;
        Operators ops;
        QAction *remove = ops.action("MnuDeleteAccount");
        QAction *home = ops.action("MnuReturnHome");
        auto *menu = ops.child<QMenu>("MnuAccount");

        // Two accounts fill rows 0 and 1; rows 2 to 4 are blank, so this click and the later one
        // on row 4 have to switch the commands off.
        ops.clickCell(3, 1);
        QVERIFY(!remove->isEnabled());
        QVERIFY(!home->isEnabled());
        QVERIFY(!menu->isVisible());

        ops.clickCell(1, 2, Qt::RightButton);
        QVERIFY(remove->isEnabled());
        QVERIFY(home->isEnabled());
        // The call returns with the menu still open, so the window must show it without blocking.
        // It is closed below because an open popup would take the next click.
        QVERIFY(menu->isVisible());
        QCOMPARE(main.hints, QStringList{"帐号删除、添加操作"});
        menu->close();

        ops.clickCell(4, 0);
        QVERIFY(!remove->isEnabled());
        // A left double click on an account opens the same menu as a right click.
        QTest::mouseDClick(ops.grid()->viewport(), Qt::LeftButton, {},
                           ops.grid()->visualRect(ops.grid()->model()->index(0, 0)).center());
        QVERIFY(remove->isEnabled());
        QVERIFY(menu->isVisible());
        menu->close();
    }

    void menusAreTheWindowsOwn()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Operators ops;
        const QList<QMenu *> menus = ops.window->menus();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->title(), QStringLiteral("帐号操作^&C)"));
        QCOMPARE(menus[1]->title(), QStringLiteral("关闭选择^&O)"));
        QStringList captions;
        for (QMenu *menu : menus) {
            // Each action becomes text, a bar and its shortcut, each separator a dash, so one
            // comparison covers captions, keys and order across both menus.
            for (QAction *action : menu->actions())
                captions << (action->isSeparator() ? QStringLiteral("-") : action->text() + QLatin1Char('|')
                                                                               + action->shortcut().toString());
        }
        QCOMPARE(captions, (QStringList{"添加帐号[&A]|Ctrl+A", "-", "删除帐号[&D] ...|Del", "返回首页[&A]...|Ctrl+R"}));

        ops.box(2)->setFocus();
        ops.action("MnuAddAccount")->trigger();
        QCOMPARE(QApplication::focusWidget(), ops.box(1));
        // Its key works from a text box too.
        ops.box(3)->setFocus();
        // In a line edit Ctrl+A normally selects the text; here the window's command has to win
        // and move the focus to the name.
        QTest::keyClick(ops.box(3), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), ops.box(1));
    }

    void closingKeepsThePlace_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("hints");
        // Only the menu command leaves a hint in the main frame; the button and Escape close
        // without one.
        QTest::newRow("return home") << "MnuReturnHome" << QStringList{"返回首页"};
        QTest::newRow("close button") << "Command2" << QStringList{};
        QTest::newRow("escape") << "Escape" << QStringList{};
    }

    void closingKeepsThePlace()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, hints);
        TestRegister reg;
        ScriptedMessages msgs;
        RecordingMainFrame main;
        Operators ops;
        QPointer<frmOperator> window = ops.window.get();
        // The window belongs to the unique_ptr in Operators. If closing deleted it, the checks
        // below would have no window and it would be deleted twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->move(30, 45);
        if (how == QLatin1String("Escape"))
            QTest::keyClick(ops.box(2), Qt::Key_Escape);
        else if (how == QLatin1String("Command2"))
            QTest::mouseClick(ops.child<QPushButton>("Command2"), Qt::LeftButton);
        else
            ops.action("MnuReturnHome")->trigger();
        QVERIFY(!window->isVisible());
        QCOMPARE(main.hints, hints);
        // The place is stored in twips, 15 to the pixel: 30 * 15 = 450 and 45 * 15 = 675.
        QCOMPARE(Settings::read(Settings::executableApp(), "Operator", "Left"), QStringLiteral("450"));
        QCOMPARE(Settings::read(Settings::executableApp(), "Operator", "Top"), QStringLiteral("675"));
    }

    void onlyTheSuperAuthorityMayUseIt_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::newRow("may modify") << "可以修改";
        QTest::newRow("add only") << "只能添加";
        QTest::newRow("unknown") << "";
    }

    void onlyTheSuperAuthorityMayUseIt()
    {
        QFETCH(QString, authority);
        TestRegister reg({{"admin", "secret"}, {"clerk", "pw"}});
        ScriptedMessages msgs;
        Operators ops; // opened while super, then the level drops (another login)
        appState().CurrentAuthority = authority;
        const QString refusal = QStringLiteral("只有超级权限的操作员才能管理操作员帐号！");

        msgs.expect(refusal);
        // The refusal must not open a second window, so the one from the helper is the only
        // visible frmOperator. Hidden ones are left out of the count.
        Commands::openOperators();
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget *w) { return qobject_cast<frmOperator *>(w) && w->isVisible(); }),
                 1);

        msgs.expect(refusal);
        ops.add(QStringLiteral("wang"), QStringLiteral("pw"));
        ops.grid()->setCurrentCell(1, 0);
        // No question is scripted: with a lower level in AppState the deletion is refused before
        // it is asked.
        msgs.expect(refusal);
        ops.window->DeleteSelectedOperator();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "UID" FROM "User" ORDER BY rowid)")),
                 (QStringList{"admin", "clerk"}));
    }
};

DOSSIVA_TEST(OperatorTest)
#include "test_operator.moc"
