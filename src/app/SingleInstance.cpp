#include "app/SingleInstance.h"

#include "app/Settings.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <unistd.h>

namespace {

constexpr int HandOverTimeoutMs = 400;

// The titles that mark our own windows, the login window's first.
const QString LoginCaption = QStringLiteral("登录窗口");
const QString MainCaption = QStringLiteral("Tessaro");

QString instanceName()
{
    // Per user, and per settings store so that a test's instance never meets the user's.
    const QByteArray store = QCryptographicHash::hash(Settings::folder().toUtf8(),
                                                      QCryptographicHash::Sha1)
                                 .toHex()
                                 .left(12);
    return QStringLiteral("dossiva-%1-%2").arg(getuid()).arg(QString::fromLatin1(store));
}

QWidget *findOwnWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        const QString title = window->windowTitle();
        if (title.contains(LoginCaption) || title.contains(MainCaption))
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

SingleInstance::SingleInstance(QObject *parent) : QObject(parent), m_name(instanceName()) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(QDir::tempPath() + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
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

    // Another instance runs: ask it to raise its window, and end whatever the answer.
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (socket.waitForConnected(HandOverTimeoutMs)) {
        socket.write("raise\n");
        socket.waitForBytesWritten(HandOverTimeoutMs);
        socket.waitForReadyRead(HandOverTimeoutMs);
        socket.disconnectFromServer();
    }
    return false;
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
