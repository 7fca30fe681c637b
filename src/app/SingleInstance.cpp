#include "app/SingleInstance.h"

#include "app/Settings.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int HandOverTimeoutMs = 400;

// The titles that mark our own windows, the login window's first.
const QString LoginCaption = QStringLiteral("登录窗口");
const QString MainCaption = QStringLiteral("Tessaro");

// A folder only this user can enter, on this machine.
bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    return !path.isEmpty() && QDir::isAbsolutePath(path) && ::lstat(name.constData(), &info) == 0
           && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString instanceName()
{
    // Per settings store, so that a test's instance never meets the user's.
    const QByteArray store = QCryptographicHash::hash(Settings::folder().toUtf8(),
                                                      QCryptographicHash::Sha1)
                                 .toHex()
                                 .left(12);
    return QStringLiteral("dossiva-%1").arg(QString::fromLatin1(store));
}

QWidget *findOwnWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        const QString title = window->windowTitle();
        if (title.contains(LoginCaption) || title.contains(MainCaption))
            return window;
    }
    // Before there is a register to log in to, the first-run window stands for the program.
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("frmFirstRun") && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

void ActivatePreviousInstance(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    // Never a name in the shared temporary folder: another user could take it first. A home
    // folder may be shared between machines, and a lock is only good on one.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                        + QStringLiteral("/Dossiva/runtime-") + QSysInfo::machineHostName();
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

void SingleInstance::provideRuntimeFolder()
{
    const QString folder = runtimeFolder();
    if (folder != qEnvironmentVariable("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent), m_name(runtimeFolder() + QLatin1Char('/') + instanceName())
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(m_name + QStringLiteral(".lock"));
    if (m_lock->tryLock(0)) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_name)) {
            // A socket left behind by a process that died: we hold the lock, so it is ours.
            QLocalServer::removeServer(m_name);
            m_server->listen(m_name);
        }
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveRequest);
        return true;
    }

    const bool held = m_lock->error() == QLockFile::LockFailedError;
    const bool handedOver = handOver();
    if (held || handedOver)
        return false;
    // The folder takes no lock (full, read-only): that is no sign of another instance, and
    // none answered. The program starts without the guard rather than not at all.
    m_lock.reset();
    return true;
}

bool SingleInstance::handOver()
{
    // Ask the instance there to raise its window, whatever the answer.
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(HandOverTimeoutMs))
        return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(HandOverTimeoutMs);
    socket.waitForReadyRead(HandOverTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::serveRequest()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine().trimmed();
            if (request == "raise") {
                if (QWidget *window = findOwnWindow())
                    ActivatePreviousInstance(window);
            }
            socket->write("ok\n");
            socket->flush();
        });
    }
}
