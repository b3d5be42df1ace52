#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace kvc {
namespace {

// A running instance answers within this time; a hung one is treated as gone.
constexpr int kHandOverTimeoutMs = 3000;
constexpr char kAcknowledge = '1';
// A request is one path; anything longer is not ours.
constexpr qint64 kMaxRequestBytes = 64 * 1024;

} // namespace

QString UserRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/kvcindermark-%1").arg(getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

CInstanceChecker::CInstanceChecker(const QString& applicationName, const QString& folder, QObject* parent)
    : QObject(parent), m_serverName((folder.isEmpty() ? UserRuntimeFolder() : folder) +
                                    QStringLiteral("/CInstanceChecker_MMF_") + applicationName) {}

CInstanceChecker::~CInstanceChecker() = default;

CInstanceChecker::Role CInstanceChecker::Claim(const QString& sourcePath) {
    // Starts that race each other take turns, so exactly one of them ends up listening.
    QLockFile lock(m_serverName + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(kHandOverTimeoutMs + 2000))
        return HandOver(sourcePath) ? Role::HandedOver : Role::Unavailable;
    if (HandOver(sourcePath))
        return Role::HandedOver;
    return Listen() ? Role::First : Role::Unavailable;
}

bool CInstanceChecker::HandOver(const QString& sourcePath) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    socket.write(sourcePath.toUtf8());
    socket.write("\n");
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs))
        return false;
    // The answer says the instance read the request; a listener that never answers is not one.
    if (!socket.waitForReadyRead(kHandOverTimeoutMs))
        return false;
    return socket.read(1) == QByteArray(1, kAcknowledge);
}

bool CInstanceChecker::Listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Nobody answered above, so a socket file left by a crashed instance is in the way.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceChecker::AcceptConnection);
    return true;
}

void CInstanceChecker::AcceptConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->abort();
                return;
            }
            const QString path = QString::fromUtf8(socket->readLine()).chopped(1);
            socket->write(QByteArray(1, kAcknowledge));
            socket->flush();
            socket->disconnectFromServer();
            emit activationRequested(path);
        });
    }
}

} // namespace kvc
