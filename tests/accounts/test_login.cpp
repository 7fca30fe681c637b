/*
 * Checks which commands each authority level allows, how passwords are stored and verified, and
 * how the login window behaves from opening to hand-over. The window tests share one path: a
 * TestRegister supplies the account table, ScriptedMessages holds the expected boxes in order, and
 * the Login helper points the settings at the register and opens the window. Typed passwords go
 * through cmdOK_Click, and the outcome is read from the attempt count, the hand-over count and the
 * global AppState. Boxes have to be scripted before the step that shows them, and the register has
 * to exist before the window.
 */
#include "TestSupport.h"

#include "accounts/AuthorityLevel.h"
#include "accounts/Password.h"
#include "accounts/frmLogin.h"
#include "app/AppState.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "data/Database.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using Capability = AuthorityLevel::Capability;
// Lets the enum travel through QVariant, which is how QTest data columns store and fetch their
// values. It has to stand at global scope, ahead of the first addColumn<Capability>.
Q_DECLARE_METATYPE(AuthorityLevel::Capability)

namespace {

// Both texts are compared character for character with what the window shows. WrongPassword also
// decides, in confirmingAsksTheRegisterAsItIsNow, whether an attempt should have been counted.
const QString WrongPassword = QStringLiteral("无效的密码，再试一次！");
const QString Refused = QStringLiteral("对不起，您不能使用该系统！");

// A login window on the register, its hand-over counted instead of opening the splash.
struct Login {
    // The path is written before the window is made, because the constructor already reads the
    // account list. The tests create their ScriptedMessages first, so the script is there for
    // boxes shown during construction and outlives the window.
    explicit Login(const TestRegister &reg)
    {
        Settings::write(Settings::DatabasePath, reg.path());
        window = std::make_unique<frmLogin>();
        // The callback keeps a pointer to this struct, so a Login must stay where it was built; a
        // moved one would still count into the old object.
        window->setHandOver([this] { ++handedOver; });
        window->show();
    }

    // Found by object name, so renaming a widget in the window breaks these accessors at run time,
    // not at compile time.
    QComboBox *users() const { return window->findChild<QComboBox *>(QStringLiteral("UserTxt")); }
    QLineEdit *password() const { return window->findChild<QLineEdit *>(QStringLiteral("txtPassword")); }

    // Calls the handler directly instead of clicking the button, so neither focus nor the button's
    // state plays a part.
    void confirm(const QString &typed)
    {
        password()->setText(typed);
        window->cmdOK_Click();
    }

    std::unique_ptr<frmLogin> window;
    int handedOver = 0;
};

} // namespace

// Needs neither a window nor a register: the level table and the password functions are called
// directly.
class AuthorityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void levelsAllowWhatTheTableSays_data()
    {
        QTest::addColumn<Capability>("capability");
        QTest::addColumn<QString>("allowed"); // one letter per level, lowest first
        QTest::newRow("browse") << Capability::OpenRepository << "yyyy";
        QTest::newRow("details") << Capability::SeeDetailsAndOpenFile << "nyyy";
        QTest::newRow("add") << Capability::AddRecord << "yyyy";
        // Read by position: n for 只能添加 and 不能修改, y for 可以修改 and 超级权限, so changing records starts
        // at the third level.
        QTest::newRow("modify/delete") << Capability::ModifyOrDeleteRecord << "nnyy";
        QTest::newRow("search") << Capability::Search << "nyyy";
        QTest::newRow("types") << Capability::OpenTypesAndAddType << "yyyy";
        QTest::newRow("rename type") << Capability::RenameOrDeleteType << "nnyy";
        QTest::newRow("company") << Capability::CompanyInformation << "nnyy";
        QTest::newRow("operators") << Capability::OperatorAccounts << "nnny";
        QTest::newRow("network/tip/about") << Capability::NetworkDatabaseTipAbout << "yyyy";
    }

    void levelsAllowWhatTheTableSays()
    {
        QFETCH(Capability, capability);
        QFETCH(QString, allowed);
        const QStringList levels = AuthorityLevel::texts();
        // The order is checked first because the loop pairs levels[i] with allowed[i]. QCOMPARE
        // leaves the function on a mismatch, so a shorter list never reaches the indexing.
        QCOMPARE(levels, (QStringList{"只能添加", "不能修改", "可以修改", "超级权限"}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(AuthorityLevel::may(levels[i], capability), allowed[i] == QLatin1Char('y'));
        // Any other text counts as the lowest level.
        for (const QString &unknown : {QString(), QStringLiteral("超级"), QStringLiteral("admin")})
            QCOMPARE(AuthorityLevel::may(unknown, capability), allowed[0] == QLatin1Char('y'));
    }

    // Two hashes of the same password differ, so stored forms cannot be compared with each other.
    // VerifyPassword gets just the typed text and the stored form, and so has to take the salt
    // from the latter.
    void storedPasswordIsAHashOfTheTrimmedText()
    {
        const QString stored = ScramblePassword(QStringLiteral("  abc "));
        QVERIFY(!stored.contains(QStringLiteral("abc")));
        QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(stored != ScramblePassword(QStringLiteral("abc"))); // salted
        QVERIFY(VerifyPassword(QStringLiteral("abc"), stored));
        QVERIFY(VerifyPassword(QStringLiteral(" abc  "), stored));
        // Trimming touches the ends only: letter case and the blank inside "ab c" still count.
        QVERIFY(!VerifyPassword(QStringLiteral("ABC"), stored));
        QVERIFY(!VerifyPassword(QStringLiteral("ab c"), stored));
        // The last character lies outside the basic plane and takes two QChars, so this also
        // covers text whose length in QChars is not its number of characters.
        QVERIFY(VerifyPassword(QStringLiteral("密码𠀋"), ScramblePassword(QStringLiteral("密码𠀋"))));
        // A stored form that is not a hash never lets anybody in, an empty one included.
        for (const QString &bad : {QString(), QStringLiteral("abc"), QStringLiteral("$argon2id$garbage")})
            QVERIFY(!VerifyPassword(QString(), bad));
    }
};

// QTest runs the private slots as tests; a slot ending in _data only fills the rows for the slot
// of the same name, and init runs before each test and each row.
class LoginTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Tests here replace the connect string, log operators in and cause window positions to be
        // stored. Without this reset the next test or row would start from those leftovers.
        clearSettings();
        AppState::reset();
    }

    void windowShape()
    {
        TestRegister reg;
        ScriptedMessages messages;
        Login login(reg);
        QCOMPARE(login.window->windowTitle(), QStringLiteral("登录窗口"));
        QVERIFY(login.users()->isEditable());
        QCOMPARE(login.password()->echoMode(), QLineEdit::Password);
        auto *ok = login.window->findChild<QPushButton *>(QStringLiteral("cmdOK"));
        auto *cancel = login.window->findChild<QPushButton *>(QStringLiteral("cmdCancel"));
        QVERIFY(ok && cancel);
        QCOMPARE(ok->text(), QStringLiteral("确定(O)"));
        QCOMPARE(cancel->text(), QStringLiteral("取消(&C)"));
        QVERIFY(ok->isDefault());
        // The size must survive a resize request, which shows that it is fixed. The position below
        // is the corner because init cleared the settings, so no earlier place is known.
        const QSize size = login.window->size();
        login.window->resize(600, 400);
        QCOMPARE(login.window->size(), size);
        // First start: top left corner.
        QCOMPARE(login.window->pos(), QPoint(0, 0));
        QCOMPARE(appState().AppFolder.back(), QLatin1Char('/'));
    }

    void listsEveryAccountInTableOrder()
    {
        QList<TestAccount> accounts;
        // Names are padded to two digits, passwords are not: i = 3 gives u03 with p3, i = 11 gives
        // u11 with p11.
        for (int i = 0; i < 12; ++i)
            accounts.append({QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("p%1").arg(i),
                             QStringLiteral("可以修改")});
        TestRegister reg(accounts);
        ScriptedMessages messages;
        Login login(reg);
        QCOMPARE(login.users()->count(), 12);
        QCOMPARE(login.users()->itemText(11), QStringLiteral("u11"));
        QCOMPARE(login.users()->currentIndex(), 0);
        // The twelfth account can log in.
        login.users()->setCurrentIndex(11);
        login.confirm(QStringLiteral("p11"));
        QCOMPARE(login.handedOver, 1);
        QCOMPARE(appState().CurrentOperator, QStringLiteral("u11"));
        QCOMPARE(appState().CurrentAuthority, QStringLiteral("可以修改"));
        QVERIFY(!login.window->isVisible());
    }

    void twoWrongThenRightLogsIn()
    {
        // No level is given here, yet the login ends with 超级权限 below: that is the level a
        // TestAccount gets by default.
        TestRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")}});
        ScriptedMessages messages;
        // The first box is checked in full, the second by its text alone.
        messages.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, WrongPassword);
            QCOMPARE(m.title, QStringLiteral("登录"));
            QCOMPARE(m.icon, MessageBox::Icon::Question);
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
        });
        messages.expect(WrongPassword);
        Login login(reg);
        login.confirm(QStringLiteral("wrong"));
        // The counter starts at 1 and names the attempt now due, so one failure gives 2. The cast
        // is there because QCOMPARE wants the same type on both sides.
        QCOMPARE(login.window->attempts(), qint16(2));
        QVERIFY(login.window->isVisible());
        login.confirm(QStringLiteral("Secret"));
        QVERIFY(login.window->isVisible());
        // Blanks around the typed password are ignored.
        login.confirm(QStringLiteral("  secret "));
        QCOMPARE(login.handedOver, 1);
        QCOMPARE(appState().CurrentOperator, QStringLiteral("admin"));
        QCOMPARE(appState().CurrentAuthority, QStringLiteral("超级权限"));
        QVERIFY(messages.allAnswered());
    }

    // Three failures bring four boxes: a wrong-password message for each, then the refusal, after
    // which the window closes without a hand-over.
    void thirdWrongPasswordEndsTheLogin()
    {
        TestRegister reg;
        ScriptedMessages messages;
        messages.expect(WrongPassword).expect(WrongPassword).expect(WrongPassword);
        messages.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, Refused);
            QCOMPARE(m.title, QStringLiteral("登录失败"));
            QCOMPARE(m.icon, MessageBox::Icon::Information);
        });
        Login login(reg);
        for (int i = 0; i < 3; ++i)
            login.confirm(QStringLiteral("nope"));
        QVERIFY(!login.window->isVisible());
        QCOMPARE(login.handedOver, 0);
        QVERIFY(appState().CurrentOperator.isEmpty());
        // Its position was stored on the way out.
        QVERIFY(!Settings::read(Settings::executableApp(), QStringLiteral("Login"), QStringLiteral("Left")).isEmpty());
    }

    // Setting the edit text leaves the current index on the first account, so the window has to go
    // by the text. ADMIN fails although the list holds admin: letter case counts in names. Two
    // failures take the counter from 1 to 3, one short of the end.
    void unlistedNameIsAWrongAttempt()
    {
        TestRegister reg;
        ScriptedMessages messages;
        messages.expect(WrongPassword).expect(WrongPassword);
        Login login(reg);
        login.users()->setEditText(QStringLiteral("ghost"));
        login.confirm(QStringLiteral("secret"));
        login.users()->setEditText(QStringLiteral("ADMIN"));
        login.confirm(QStringLiteral("secret"));
        QCOMPARE(login.handedOver, 0);
        QCOMPARE(login.window->attempts(), qint16(3));
    }

    // The list stays empty and the window usable; the reason is said once, at load, in the
    // words of the other windows; the attempts count as wrong ones, three end the login.
    void unreadableRegisterSaysWhyOnceAndKeepsTheWindow_data()
    {
        QTest::addColumn<QString>("problem");
        // The kind travels as an int, which QTest can store without DatabaseError::Kind being
        // declared as a metatype.
        QTest::addColumn<int>("kind"); // DatabaseError::Kind
        QTest::newRow("missing") << "missing" << int(DatabaseError::Kind::Missing);
        QTest::newRow("other password") << "password" << int(DatabaseError::Kind::WrongPassword);
        QTest::newRow("a folder") << "folder" << int(DatabaseError::Kind::Missing);
        QTest::newRow("locked") << "locked" << int(DatabaseError::Kind::Busy);
    }

    void unreadableRegisterSaysWhyOnceAndKeepsTheWindow()
    {
        QFETCH(QString, problem);
        QFETCH(int, kind);
        TestRegister reg;
        ScriptedMessages messages;
        // Stays empty except in the locked row, where it keeps a second connection and its lock
        // alive until the reset.
        std::optional<Database> holder;
        if (problem == QLatin1String("missing")) {
            QFile::remove(reg.path());
            Settings::write(Settings::DatabasePath, reg.path());
        } else if (problem == QLatin1String("folder")) {
            Settings::write(Settings::DatabasePath, reg.folder());
        } else if (problem == QLatin1String("locked")) {
            Settings::write(Settings::DatabasePath, reg.path());
            holder.emplace(Database::open(reg.path(), appState().ConnectString));
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            // Shortened after the holder has opened, so that the window soon gives up on the lock
            // instead of waiting out the usual time.
            Database::setBusyTimeout(100);
        } else {
            Settings::write(Settings::DatabasePath, reg.path());
            // The register was already created under the earlier connect string, so changing it
            // now makes the password wrong for that file.
            appState().ConnectString = QStringLiteral(";UID=;PWD=another");
        }
        // A path that is no file warns and falls back to the (here missing) local register.
        if (problem == QLatin1String("missing") || problem == QLatin1String("folder"))
            messages.expect([](const MessageBox::Message &m) { QCOMPARE(m.title, QStringLiteral("网络路径错误")); });
        // The order is the path warning if there is one, the reason, then the attempts. The
        // missing and folder rows thus show six boxes, the other two five.
        messages.expect([kind](const MessageBox::Message &m) {
            QCOMPARE(m.text, describe(DatabaseError(DatabaseError::Kind(kind), QString())));
            QCOMPARE(m.title, QStringLiteral("Dossiva"));
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        messages.expect(WrongPassword).expect(WrongPassword).expect(WrongPassword).expect(Refused);

        // Built without the Login helper, which would write reg.path() over the folder set above.
        // The list is read in this constructor, so the short timeout and the lock can be undone
        // right after it.
        frmLogin window;
        Database::setBusyTimeout(5000);
        holder.reset();
        // QFAIL returns from the lambda only, but it still marks the test as failed.
        window.setHandOver([] { QFAIL("logged in without an account"); });
        window.show();
        QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("UserTxt"))->count(), 0);
        // With an empty list there is no name to confirm, so this is a wrong attempt even in the
        // locked row, where the register can be read again by now.
        window.cmdOK_Click();
        QCOMPARE(window.attempts(), qint16(2));
        QVERIFY(window.isVisible());
        window.cmdOK_Click();
        window.cmdOK_Click();
        QVERIFY(!window.isVisible());
        QVERIFY(messages.allAnswered());
    }

    // The list is read when the window opens; by the time the password is confirmed another
    // computer may have deleted the account, given it another level or password, or hold the
    // register locked. The register as it is then decides.
    void confirmingAsksTheRegisterAsItIsNow_data()
    {
        QTest::addColumn<QString>("change"); // another instance: SQL (?1 a new hash), lock, remove, replace
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("authority"); // logged in with; empty: not logged in
        QTest::addColumn<QString>("message");
        const QString wrong = WrongPassword;
        QTest::newRow("unchanged") << "" << "secret" << "可以修改" << "";
        QTest::newRow("deleted") << R"(DELETE FROM "User" WHERE "UID" = 'clerk')" << "secret" << "" << wrong;
        // The login succeeds, but with the level found at confirmation, not the one in force when
        // the list was read.
        QTest::newRow("level lowered") << R"(UPDATE "User" SET "权限" = '只能添加' WHERE "UID" = 'clerk')"
                                       << "secret" << "只能添加" << "";
        // Both password rows store the hash of fresh; the typed text makes the difference: secret
        // is refused, fresh logs in.
        QTest::newRow("old password") << R"(UPDATE "User" SET "PWD" = ?1 WHERE "UID" = 'clerk')" << "secret"
                                      << "" << wrong;
        QTest::newRow("new password") << R"(UPDATE "User" SET "PWD" = ?1 WHERE "UID" = 'clerk')" << "fresh"
                                      << "可以修改" << "";
        QTest::newRow("locked") << "lock" << "secret" << ""
                                << describe(DatabaseError(DatabaseError::Kind::Busy, QString()));
        QTest::newRow("missing") << "remove" << "secret" << ""
                                 << describe(DatabaseError(DatabaseError::Kind::Missing, QString()));
        QTest::newRow("replaced") << "replace" << "secret" << ""
                                  << describe(DatabaseError(DatabaseError::Kind::Replaced, QString()));
    }

    void confirmingAsksTheRegisterAsItIsNow()
    {
        QFETCH(QString, change);
        QFETCH(QString, typed);
        QFETCH(QString, authority);
        QFETCH(QString, message);
        TestRegister reg({{QStringLiteral("admin"), QStringLiteral("other")},
                          {QStringLiteral("clerk"), QStringLiteral("secret"), QStringLiteral("可以修改")}});
        ScriptedMessages messages;
        if (!message.isEmpty())
            messages.expect(message);
        // The window has to read its list before the change below is made. The account under test,
        // clerk, is the second row and so has index 1.
        Login login(reg);
        login.users()->setCurrentIndex(1);

        std::optional<Database> holder;
        if (change == QLatin1String("lock")) {
            holder.emplace(Database::open(reg.path(), appState().ConnectString));
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            Database::setBusyTimeout(100);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(reg.path()));
        } else if (change == QLatin1String("replace")) {
            // Another register with the same account put in its place, as a restore does.
            const QString path = reg.path();
            // Name and password are the same as before, so checking the account alone would let
            // the login through as 超级权限. The window has to notice that the file itself is another
            // one.
            TestRegister other({{QStringLiteral("clerk"), QStringLiteral("secret"), QStringLiteral("超级权限")}});
            // QFile::copy does not overwrite an existing file, so the old register has to go
            // first.
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::copy(other.path(), path));
            // Set explicitly, so that confirming looks at the file now standing at this path and
            // not at the second register, whose object ends with this branch.
            appState().DatabasePath = path;
        } else if (change.contains(QLatin1String("?1"))) {
            reg.exec(change, {ScramblePassword(QStringLiteral("fresh"))});
        } else if (!change.isEmpty()) {
            reg.exec(change);
        }
        login.confirm(typed);
        // Undone before the first check: a failing QCOMPARE returns at once and would leave the
        // short timeout to later tests.
        Database::setBusyTimeout(5000);
        holder.reset();

        QCOMPARE(login.handedOver, authority.isEmpty() ? 0 : 1);
        QCOMPARE(appState().CurrentAuthority, authority);
        // Only a wrong password counts as a wrong attempt.
        QCOMPARE(login.window->attempts(), qint16(message == WrongPassword ? 2 : 1));
        QVERIFY(messages.allAnswered());
    }

    void accountWithNullColumnsIsListedButCannotLogIn()
    {
        TestRegister reg;
        // This row has no name, password or level; the next has a name, no password and a level
        // that is none of the four. With admin the list has three entries.
        reg.exec(QStringLiteral(R"(INSERT INTO "User" VALUES (NULL, NULL, NULL))"));
        reg.exec(QStringLiteral(R"(INSERT INTO "User" VALUES ('odd', NULL, '未知'))"));
        ScriptedMessages messages;
        messages.expect(WrongPassword).expect(WrongPassword);
        Login login(reg);
        QCOMPARE(login.users()->count(), 3);
        login.users()->setCurrentIndex(1);
        // An empty typed password must not match a NULL one.
        login.confirm(QString());
        login.users()->setCurrentIndex(2);
        login.confirm(QString());
        QCOMPARE(login.handedOver, 0);
    }
};

// The classes carry Q_OBJECT inside a .cpp file, so the moc output is included at the end, once
// both are defined.
DOSSIVA_TEST(AuthorityTest)
DOSSIVA_TEST(LoginTest)
#include "test_login.moc"
