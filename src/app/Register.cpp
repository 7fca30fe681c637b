/*
 * Chooses which register the program works on, opens it and puts its failures into words.
 * ResolveDatabasePath() settles appState().DatabasePath first, and openRegister() then opens
 * whatever stands at that path. One remembered pair of path and identity, guarded by a mutex, lets
 * a later open notice that the file has been exchanged. A failure travels as a DatabaseError,
 * which describe() turns into a sentence for the user.
 */
#include "app/Register.h"

#include "app/AppState.h"
#include "app/MessageBox.h"
#include "app/Places.h"
#include "app/Settings.h"
#include "data/Audit.h"
#include "data/ServerAddress.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {

// The register this instance works on: its path and the identity it had at the first open
// (the login window's). A restore gives the file a new identity.
struct KnownRegister {
    QString path;
    QByteArray identity;
};

KnownRegister &known()
{
    static KnownRegister k;
    return k;
}

// Registers are opened on worker threads too (backups, the reading of documents).
QMutex &knownLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

Database openRegister()
{
    const QString &path = appState().DatabasePath;
    // Opened before the lock is taken, so a slow open on one thread does not hold up the others.
    Database db = Database::open(path, appState().ConnectString);
    {
        const QMutexLocker lock(&knownLock());
        KnownRegister &k = known();
        // Only one pair is kept. Going from path A to B and back to A records A's identity anew,
        // so an exchange of A in the meantime is not noticed.
        if (k.path != path)
            k = {path, db.identity()};
        else if (k.identity != db.identity())
            throw DatabaseError(DatabaseError::Kind::Replaced, QStringLiteral("another register stands at ") + path);
    }
    // Reached only when the identity matched. The operator is read at each open, so an open after
    // a change of operator acts under the new one.
    db.setAuditContext({appState().CurrentOperator, Audit::computerName()});
    return db;
}

QByteArray registerIdentity()
{
    const QMutexLocker lock(&knownLock());
    // Between a change of DatabasePath and the next open, the remembered pair still belongs to the
    // old path. The comparison keeps that identity from being taken for the new register's.
    return known().path == appState().DatabasePath ? known().identity : QByteArray();
}

void forgetRegister()
{
    const QMutexLocker lock(&knownLock());
    // With the path emptied, the next open of a named register takes the first branch in
    // openRegister() and records what it finds.
    known() = {};
}

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString localDatabasePath()
{
    return Places::userData() + QStringLiteral("/Data/File.Mdb");
}

bool onServer()
{
    return ServerAddress::isServer(appState().DatabasePath);
}

QString registerCaption(const QString &path)
{
    const std::optional<ServerAddress> server = ServerAddress::parse(path);
    // A path that does not parse as a server address is shown unchanged.
    return server ? server->display() : path;
}

bool waitForServer(const ServerAddress &address, QWidget *parent)
{
    // Each round makes one attempt and then blocks in the message box. Closing the box with an
    // answer other than Retry ends the wait with false.
    while (!ServerConnection::answers(address)) {
        const MessageBox::Answer answer =
            MessageBox::show(QStringLiteral("不能连接数据库服务器 ") + address.location()
                                 + QStringLiteral("。\n\n请检查网络和服务器是否已经启动，然后重试。"),
                             QStringLiteral("数据库服务器"), MessageBox::Buttons::RetryCancel,
                             MessageBox::Icon::Exclamation, parent);
        if (answer != MessageBox::Answer::Retry)
            return false;
    }
    return true;
}

void ResolveDatabasePath(const QString &path)
{
    const QString candidate = path.isEmpty() ? Settings::read(Settings::DatabasePath) : path;

    // Another register would split the office's records in two: the server stays the choice.
    if (const std::optional<ServerAddress> server = ServerAddress::parse(candidate)) {
        // The result is not used: the address is stored whether the server answered or the user
        // gave up.
        waitForServer(*server);
        appState().DatabasePath = candidate;
        Settings::write(Settings::DatabasePath, candidate);
        return;
    }

    // Opening as an ordinary file is the whole test; nothing is read.
    QFile file(candidate);
    // The tests run from left to right, so an empty path or a folder never reaches open().
    const bool opens = !candidate.isEmpty() && QFileInfo(candidate).isFile()
                       && file.open(QIODevice::ReadOnly);
    file.close();

    // The order matters: a path that did not open is never written to the settings.
    if (opens && Settings::write(Settings::DatabasePath, candidate)) {
        appState().DatabasePath = candidate;
        return;
    }

    MessageBox::show(QStringLiteral("\n网 络 路 径 错 误 , 现 在 启 用 本 地 数 据 库 。        \n\n"
                                    "如 果 需 要 , 请 重 新 定 义 网 络 数 据 库 的 路 径  ！    "),
                     QStringLiteral("网络路径错误"), MessageBox::Buttons::Ok,
                     MessageBox::Icon::Exclamation);
    // The local path is taken without a test, so a missing local file shows only when it is
    // opened.
    appState().DatabasePath = localDatabasePath();
    Settings::write(Settings::DatabasePath, appState().DatabasePath);
}

QString describe(const DatabaseError &error)
{
    using Kind = DatabaseError::Kind;
    // There is no default label, so a compiler can warn when a new Kind has no case here. Such a
    // value would get the general sentence at the end.
    switch (error.kind()) {
    case Kind::Missing:
        return QStringLiteral("数据库文件没有找到，请检查数据库的路径！");
    case Kind::NotAFile:
        return QStringLiteral("数据库路径指向的不是一个文件，请检查数据库的路径！");
    case Kind::WrongPassword:
        return QStringLiteral("数据库密码错误或文件已损坏，不能打开数据库！");
    case Kind::NotARegister:
        // onServer() looks at the register in use at this moment, so describe the error before
        // DatabasePath is changed.
        if (onServer())
            return QStringLiteral("服务器上的这个数据库不是本系统的数据库，或数据库已损坏！");
        return QStringLiteral("该文件不是本系统的数据库，或数据库已损坏！");
    case Kind::Busy:
        return QStringLiteral("数据库正被其他用户使用，请稍后再试！");
    case Kind::ReadOnly:
        return QStringLiteral("数据库是只读的，不能保存修改！");
    case Kind::Duplicate:
        return QStringLiteral("数据库中已经存在相同的记录！");
    case Kind::Constraint:
        return QStringLiteral("数据不符合数据库的规则，不能保存！");
    case Kind::Io:
        return QStringLiteral("读写数据库文件时发生错误，请检查磁盘！");
    case Kind::Foreign:
        return QStringLiteral("数据库文件中有不属于本系统的内容，可能已被改动，为安全起见不能使用！");
    case Kind::TimedOut:
        if (onServer())
            return QStringLiteral("数据库操作用时过长，已被数据库服务器中止，请检查数据库服务器！");
        return QStringLiteral("数据库操作用时过长，已被中止，请检查数据库文件！");
    // Thrown by openRegister(). Trying again on the same path fails alike, because the remembered
    // identity is not updated, hence the advice to log in anew.
    case Kind::Replaced:
        return QStringLiteral("数据库已经被恢复为一个备份，窗口中的数据已经过时，不能继续！\n请退出系统并重新登录。");
    case Kind::Unreachable:
        return QStringLiteral("不能连接数据库服务器，请检查网络和服务器是否已经启动！");
    case Kind::Refused:
        return QStringLiteral("数据库服务器拒绝了连接，请检查服务器的设置！");
    case Kind::Certificate:
        return QStringLiteral("不能验证数据库服务器的证书，没有连接！");
    case Kind::Disconnected:
        return QStringLiteral("与数据库服务器的连接中断，这次操作没有保存，请再试一次！");
    // Unlike Disconnected, this must not say that nothing was saved: repeating the operation could
    // store it twice, so the user is told to refresh and look.
    case Kind::OutcomeUnknown:
        return QStringLiteral("保存时与数据库服务器的连接中断，不能确定是否已经保存，请刷新后查看！");
    case Kind::NotPermitted:
        return QStringLiteral("数据库服务器不允许当前操作员进行这项操作！");
    case Kind::Other:
        break;
    }
    return QStringLiteral("数据库操作失败，不能继续！");
}
