#include "accounts/frmLogin.h"

#include "accounts/Password.h"
#include "app/AppState.h"
#include "app/BusyCursor.h"
#include "app/Commands.h"
#include "app/Lines.h"
#include "app/MessageBox.h"
#include "app/Places.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "data/ConnectString.h"
#include "data/UserTable.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString PositionSection = QStringLiteral("Login");

// The two small pictures beside the labels, drawn here: loading a picture format costs the
// first window more than the drawing does.
class LoginPicture : public QWidget {
public:
    enum Kind { User, Key };
    LoginPicture(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(width() / 20.0, height() / 20.0);
        if (m_kind == User) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x1f, 0x4e, 0x8c));
            p.drawEllipse(QPointF(10, 6), 4, 4);
            QPainterPath body;
            body.moveTo(2, 19);
            body.cubicTo(2, 14, 5.5, 11, 10, 11);
            body.cubicTo(14.5, 11, 18, 14, 18, 19);
            body.closeSubpath();
            p.drawPath(body);
        } else {
            p.setPen(QPen(QColor(0x8c, 0x5a, 0x00), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(6, 10), 4.5, 4.5);
            p.drawLine(QPointF(10, 10), QPointF(19, 10));
            p.drawLine(QPointF(15, 10), QPointF(15, 14));
            p.drawLine(QPointF(18, 10), QPointF(18, 13));
        }
    }

private:
    Kind m_kind;
};

} // namespace

frmLogin::frmLogin(QWidget *parent) : frmLogin(parent, Occasion::Start) {}

frmLogin::frmLogin(QWidget *parent, Occasion occasion)
    : QDialog(parent), m_handOver(&Commands::showSplash), m_occasion(occasion)
{
    buildWindow();
    Form_Load();
}

bool frmLogin::logInToAnotherRegister(QWidget *parent)
{
    frmLogin login(parent, Occasion::AnotherRegister);
    bool loggedIn = false;
    login.setHandOver([&loggedIn] { loggedIn = true; });
    login.exec();
    return loggedIn;
}

void frmLogin::buildWindow()
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("登录窗口"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // 4410 x 2040 twips outside; the title bar and borders take the rest.
    setFixedSize(Twips::toPixels(4410) - 6, Twips::toPixels(2040) - 28);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Twips::color(0x0000C0C0));
    setPalette(palette);

    const int w = width();
    const int h = height();
    Lines::raisedBorder(this);

    auto *userPicture = new LoginPicture(LoginPicture::User, this);
    userPicture->setGeometry(10, 12, 20, 20);
    auto *keyPicture = new LoginPicture(LoginPicture::Key, this);
    keyPicture->setGeometry(10, 44, 20, 20);

    auto *userLabel = new QLabel(QStringLiteral("用户名(&U):"), this);
    userLabel->setObjectName(QStringLiteral("lblUserName"));
    userLabel->setGeometry(36, 12, 72, 22);

    UserTxt = new QComboBox(this);
    UserTxt->setObjectName(QStringLiteral("UserTxt"));
    UserTxt->setEditable(true);
    UserTxt->setInsertPolicy(QComboBox::NoInsert);
    UserTxt->setGeometry(110, 10, w - 122, 24);
    QPalette green = UserTxt->palette();
    green.setColor(QPalette::Base, Twips::color(0x00008000));
    green.setColor(QPalette::Button, Twips::color(0x00008000));
    green.setColor(QPalette::Text, Qt::white);
    green.setColor(QPalette::ButtonText, Qt::white);
    UserTxt->setPalette(green);
    userLabel->setBuddy(UserTxt);

    auto *passwordLabel = new QLabel(QStringLiteral("密码(&P):"), this);
    passwordLabel->setObjectName(QStringLiteral("lblPassword"));
    passwordLabel->setGeometry(36, 44, 72, 22);

    // A borderless box inside a sunken frame of four lines.
    const QRect box(110, 42, w - 122, 24);
    Lines::sunkenFrame(this, box);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setFrame(false);
    txtPassword->setGeometry(box.adjusted(1, 1, -1, -1));
    passwordLabel->setBuddy(txtPassword);

    cmdOK = new QPushButton(QStringLiteral("确定(O)"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setGeometry(110, h - 34, 76, 26);
    cmdCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    cmdCancel->setGeometry(w - 88, h - 34, 76, 26);

    setTabOrder(UserTxt, txtPassword);
    setTabOrder(txtPassword, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    // Choosing an account moves on to the password.
    connect(UserTxt, &QComboBox::activated, this, [this] { txtPassword->setFocus(Qt::TabFocusReason); });
    UserTxt->installEventFilter(this);
}

void frmLogin::Form_Load()
{
    WindowPosition::load(this, PositionSection);

    appState().AppFolder = Places::appFolder();

    // Another register has just been chosen and checked: it is the one to log in to.
    if (m_occasion == Occasion::Start)
        ResolveDatabasePath(QString());

    if (onServer()) {
        // Nothing is read before a login: the operator types the name, the one last used
        // here stands ready.
        const QString last = Settings::read(Settings::ServerOperator);
        if (!last.isEmpty())
            UserTxt->addItem(last);
    } else if (const std::optional<DatabaseError> failure = listAccounts()) {
        accountsUnreadable(*failure);
    }

    if (UserTxt->count() > 0)
        UserTxt->setCurrentIndex(0);
    m_attempts = 1;
}

std::optional<DatabaseError> frmLogin::listAccounts()
{
    try {
        Database db = openRegister();
        const QList<UserRow> rows = UserTable::readAll(db);
        for (const UserRow &row : rows) {
            UserTxt->addItem(row.uid);
            ++m_listed;
        }
    } catch (const DatabaseError &error) {
        return error;
    } catch (const std::exception &error) {
        return DatabaseError(DatabaseError::Kind::Other, QString::fromLocal8Bit(error.what()));
    }
    return std::nullopt;
}

void frmLogin::accountsUnreadable(const DatabaseError &error)
{
    // The list stays empty and the window usable, but nobody could log in without knowing
    // why: say it once, as the other windows do.
    MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                     this);
}

void frmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    raise();
}

void frmLogin::cmdOK_Click()
{
    if (onServer()) {
        serverLogin();
        return;
    }
    // Only an account picked from the list can log in; a typed name that is not listed is
    // simply a wrong attempt, so the window never tells which names exist.
    const int row = UserTxt->currentIndex();
    const bool listed = row >= 0 && row < m_listed
                        && UserTxt->currentText() == UserTxt->itemText(row);
    if (!listed) {
        wrongAttempt();
        return;
    }

    // The list is as the register was when the window opened; another computer may have
    // deleted the account or changed it since, so its row as it is now decides.
    std::optional<UserRow> account;
    try {
        Database db = openRegister();
        for (const UserRow &current : UserTable::readAll(db)) {
            if (current.uid == UserTxt->currentText()) {
                account = current;
                break;
            }
        }
    } catch (const DatabaseError &error) {
        // No answer from the register is no wrong password: the attempt does not count.
        MessageBox::show(describe(error), QStringLiteral("登录"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Exclamation, this);
        return;
    }

    if (account && verifyWithoutFreezing(txtPassword->text(), account->storedPassword)) {
        appState().CurrentOperator = account->uid;
        loggedIn(account->authority);
        return;
    }
    wrongAttempt();
}

void frmLogin::serverLogin()
{
    const QString name = UserTxt->currentText().trimmed();
    const QString password = txtPassword->text().trimmed();
    const QString connect = ConnectString::make(name, password);
    // The server's client takes an empty name or password for one not given and looks in
    // the environment and the password file instead, and a name holding ";PWD=" would split
    // the connect string: only what was typed logs in.
    if (name.isEmpty() || password.isEmpty() || ConnectString::user(connect) != name
        || ConnectString::password(connect) != password) {
        wrongAttempt();
        return;
    }
    std::optional<QString> authority;
    try {
        const BusyCursor busy;
        Database db = Database::open(appState().DatabasePath, connect);
        Statement level = db.prepare(QStringLiteral("SELECT dossiva.current_level()"));
        authority = level.next() ? level.text(0) : QString();
    } catch (const DatabaseError &error) {
        // A server that cannot be reached is no wrong password: the attempt does not count.
        if (error.kind() != DatabaseError::Kind::WrongPassword) {
            MessageBox::show(describe(error), QStringLiteral("登录"), MessageBox::Buttons::Ok,
                             MessageBox::Icon::Exclamation, this);
            return;
        }
    }
    if (!authority) {
        wrongAttempt();
        return;
    }
    appState().ConnectString = connect;
    // The server's role: an operator's name has no surrounding blanks.
    appState().CurrentOperator = name;
    Settings::write(Settings::ServerOperator, name);
    loggedIn(*authority);
}

void frmLogin::loggedIn(const QString &authority)
{
    appState().CurrentAuthority = authority;
    // The login window goes first: what follows reads the register and may warn, and
    // that stands on its own, not over a closing window under a busy pointer.
    const std::function<void()> handOver = m_handOver;
    close();
    handOver();
}

void frmLogin::wrongAttempt()
{
    MessageBox::show(QStringLiteral("无效的密码，再试一次！"), QStringLiteral("登录"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Question, this);
    ++m_attempts;
    if (m_attempts > 3) {
        MessageBox::show(QStringLiteral("对不起，您不能使用该系统！"), QStringLiteral("登录失败"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
        close();
        return;
    }
    txtPassword->setFocus();
    txtPassword->selectAll();
}

bool frmLogin::verifyWithoutFreezing(const QString &typed, const QString &stored)
{
    // The hash takes a fifth of a second: keep the window painting, but take no input.
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&VerifyPassword, typed, stored));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.result();
}

void frmLogin::cmdCancel_Click()
{
    close();
}

void frmLogin::reject()
{
    close();
}

void frmLogin::closeEvent(QCloseEvent *event)
{
    // Not QDialog's: it would route the close through reject() once more.
    WindowPosition::store(this, PositionSection);
    event->accept();
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the account box by the keyboard always lands in the password box.
    if (watched == UserTxt && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            QMetaObject::invokeMethod(txtPassword, [this] { txtPassword->setFocus(); },
                                      Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}
