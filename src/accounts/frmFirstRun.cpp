/*
 * Gives an installed program that has no register one of two ways to get one: create a local
 * database file with its first account, or choose a shared register. needed tells whether the
 * window is due, and offer runs it modally and returns true when it ended in accept. Both ways to
 * a register end in accept and giving up ends in reject; done runs after either and may clear a
 * stored path that leads nowhere. The account's password is compared in trimmed form and reaches
 * the schema as a hash.
 */
#include "accounts/frmFirstRun.h"

#include "accounts/AccountRules.h"
#include "accounts/Password.h"
#include "app/AppState.h"
#include "app/BusyCursor.h"
#include "app/Commands.h"
#include "app/Lines.h"
#include "app/MessageBox.h"
#include "app/Places.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// The parent owns the label and deletes it. The geometry counts from the parent's corner, so a
// label in a group box moves with the box.
QLabel *label(const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

// The character limit comes from the same AccountRules counts that frmOperator uses, which keeps
// names and passwords to one length in both windows.
QLineEdit *box(const QString &name, int characters, QWidget *parent, const QRect &geometry)
{
    auto *b = new QLineEdit(parent);
    b->setObjectName(name);
    TextLimit::apply(b, characters);
    b->setGeometry(geometry);
    return b;
}

} // namespace

frmFirstRun::frmFirstRun(QWidget *parent) : QDialog(parent)
{
    buildWindow();
}

// The tests stop at the first that fails: a copy that is not installed never gets as far as the
// stored path, and with a path stored the local file is not looked for.
bool frmFirstRun::needed()
{
    return Places::installed() && Settings::read(Settings::DatabasePath).isEmpty() &&
           !QFileInfo::exists(localDatabasePath());
}

// exec blocks until done has run, so whatever done changes in the settings is in place when this
// returns.
bool frmFirstRun::offer()
{
    frmFirstRun window;
    return window.exec() == QDialog::Accepted;
}

// Positions inside a group box count from the box, not the window. Command1 at 440 - 150 = 290 in
// a box at 12 stands at 302 in the window, the same left edge as Command3 at 440 - 138 = 302.
// Changing one of these offsets alone breaks the column of buttons.
void frmFirstRun::buildWindow()
{
    setObjectName(QStringLiteral("frmFirstRun"));
    setWindowTitle(QStringLiteral("创建档案数据库"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const int w = 440;
    const int h = 330;
    setFixedSize(w, h);
    Lines::raisedBorder(this);

    auto *intro = label(QStringLiteral("本机还没有档案数据库。请新建一个，或者使用网络上共享的数据库。"),
                        this, QRect(16, 12, w - 32, 40));
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    QPalette red = intro->palette();
    red.setColor(QPalette::WindowText, Twips::color(0x00000080));
    intro->setPalette(red);

    auto *local = new QGroupBox(QStringLiteral("新建本地数据库"), this);
    local->setObjectName(QStringLiteral("Frame1"));
    local->setGeometry(12, 56, w - 24, 168);
    label(QStringLiteral("第一个操作员的权限为“超级权限”，可以管理其他操作员的帐号。"), local,
          QRect(12, 22, w - 48, 20));
    label(QStringLiteral("姓名："), local, QRect(12, 50, 44, 22));
    Text1 = box(QStringLiteral("Text1"), AccountRules::NameCharacters, local, QRect(56, 48, 130, 24));
    label(QStringLiteral("口令："), local, QRect(12, 82, 44, 22));
    Text2 = box(QStringLiteral("Text2"), AccountRules::PasswordCharacters, local, QRect(56, 80, 130, 24));
    label(QStringLiteral("重复："), local, QRect(12, 114, 44, 22));
    Text3 = box(QStringLiteral("Text3"), AccountRules::PasswordCharacters, local, QRect(56, 112, 130, 24));
    for (QLineEdit *password : {Text2, Text3})
        password->setEchoMode(QLineEdit::Password);
    // The label is a single line of 440 - 48 = 392 pixels and cuts off a longer path, so the
    // tooltip holds the path in full.
    auto *where = label(QStringLiteral("保存在：") + QDir::toNativeSeparators(localDatabasePath()), local,
                        QRect(12, 142, w - 48, 20));
    where->setObjectName(QStringLiteral("lblLocation"));
    where->setToolTip(QDir::toNativeSeparators(localDatabasePath()));

    Command1 = new QPushButton(QStringLiteral("创建(&N)"), local);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(w - 150, 110, 112, 28);
    // textChanged reports changes, not the empty text at the start, so the first disabled state
    // has to be set by hand.
    Command1->setEnabled(false);

    auto *shared = new QGroupBox(QStringLiteral("使用共享的数据库"), this);
    shared->setObjectName(QStringLiteral("Frame2"));
    shared->setGeometry(12, 232, w - 24, 56);
    label(QStringLiteral("数据库在网络上的共享文件夹中："), shared, QRect(12, 22, w - 176, 24));
    Command2 = new QPushButton(QStringLiteral("网络数据库(&W)..."), shared);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(w - 150, 20, 112, 28);

    Command3 = new QPushButton(QStringLiteral("退出(&X)"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(w - 138, h - 36, 112, 28);

    // Enter types on from box to box, and creates from the last one.
    Command1->setDefault(true);
    // Push buttons in a dialog are auto-default and take over the Enter key when they get the
    // focus. Switching that off leaves Command1 as the default button throughout.
    Command2->setAutoDefault(false);
    Command3->setAutoDefault(false);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    for (QLineEdit *field : {Text1, Text2, Text3})
        field->installEventFilter(this);

    connect(Text1, &QLineEdit::textChanged, this,
            [this](const QString &text) { Command1->setEnabled(!text.trimmed().isEmpty()); });
    connect(Command1, &QPushButton::clicked, this, &frmFirstRun::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmFirstRun::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmFirstRun::Command3_Click);

    // Without a primary screen the window stays where the system puts it. On a free area of 1920 x
    // 1040 at the origin the centres are (959, 519) and (219, 164), so the window goes to (740,
    // 355).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Text1->setFocus();
}

// The window closes only when createLocalRegister reports a register in use. After a failure it
// stays open for another try.
void frmFirstRun::Command1_Click()
{
    const QString name = AccountRules::typedName(this, Text1);
    if (name.isEmpty())
        return;
    if (Text2->text().trimmed() != Text3->text().trimmed()) {
        AccountRules::refuseMismatch(this, Text2, Text3);
        return;
    }
    if (createLocalRegister(name, Text2->text().trimmed()))
        accept();
}

// Returns true when the local register is in use at the end, whether made here or found already
// there, and false after a message has told why not.
bool frmFirstRun::createLocalRegister(const QString &name, const QString &password)
{
    const QString path = localDatabasePath();
    // The file may have appeared since the window was offered. It is then used as it stands, and
    // the typed name and password are dropped.
    if (QFileInfo::exists(path)) {
        MessageBox::show(QStringLiteral("本地数据库已经存在，请用它的帐号登录。"), QString(),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
        ResolveDatabasePath(path);
        return true;
    }

    const QString databasePassword = Settings::read(Settings::DatabasePassword);
    if (databasePassword.isEmpty()) {
        // The engine keys no file with nothing; only the settings file can mend it.
        MessageBox::show(QStringLiteral("设置中的数据库密码是空的，不能创建数据库文件“%1”！\n"
                                        "请在设置文件的 [Data] 中填写 DatabasePassword。")
                             .arg(QDir::toNativeSeparators(path)),
                         QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return false;
    }
    try {
        // This object lives inside the try block, so it is gone before the catch below shows its
        // message.
        const BusyCursor busy;
        // A folder that cannot be made is thrown as a DatabaseError so that it ends in the same
        // message as a failed creation.
        if (!Places::prepareUserData())
            throw DatabaseError(DatabaseError::Kind::ReadOnly,
                                QStringLiteral("cannot make ") + Places::userData());
        // Two different passwords go in here: databasePassword belongs to the file itself, the
        // hash to the first operator's account.
        Schema::createRegister(path, databasePassword, name,
                               ScramblePassword(password));
    } catch (const DatabaseError &error) {
        // A file begun here is taken away again, so that the next try starts afresh; one that
        // was there first is never touched.
        if (error.kind() != DatabaseError::Kind::Duplicate)
            QFile::remove(path);
        MessageBox::show(QStringLiteral("不能创建数据库文件“%1”，请检查文件夹的权限！")
                             .arg(QDir::toNativeSeparators(path)),
                         QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return false;
    }
    // The path is put in use only after the creation has succeeded, so a failed one leaves the
    // register in use as it was.
    ResolveDatabasePath(path);
    return true;
}

void frmFirstRun::Command2_Click()
{
    // The call hands back no result, so the outcome is read from the state it leaves behind. When
    // neither test holds, this window stays open for another choice.
    Commands::openNetworkDatabase();
    // A path that could not be opened left the local register in use, which is not there. A
    // server is only stored as the choice: the login that follows uses it.
    if (QFileInfo(appState().DatabasePath).isFile()
        || ServerAddress::isServer(Settings::read(Settings::DatabasePath)))
        accept();
}

void frmFirstRun::Command3_Click()
{
    reject();
}

// accept, reject and the title bar's close button, which QDialog turns into a reject, all pass
// through here, so the stored path needs tidying in this one place.
void frmFirstRun::done(int result)
{
    // Given up after the network window fell back to a local register that does not exist:
    // the next start is a first run again, not a warning about a path never chosen.
    const QString stored = Settings::read(Settings::DatabasePath);
    // The result has to be tested too: a server address is not a file either, and without that
    // test an accepted server would be wiped from the settings.
    if (result != QDialog::Accepted && !stored.isEmpty() && !QFileInfo(stored).isFile())
        Settings::write(Settings::DatabasePath, QString());
    QDialog::done(result);
}

// Enter would otherwise travel on to the dialog and press the default button. In Text1 and Text2
// it is taken here and moves the focus along the tab order; with a blank name in Text1 it is taken
// and does nothing. Text3 is left out, so Enter there does reach Command1.
bool frmFirstRun::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != Text3) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched != Text1 || !Text1->text().trimmed().isEmpty())
                focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
