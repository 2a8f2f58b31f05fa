#include "core/platform/single_instance.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanell {

namespace {
const AppLogger singleInstanceLog("SingleInstance");
constexpr int kConnectTimeoutMs = 2000;
constexpr qsizetype kMaxMessage = 64 * 1024;

// True when the process at the other end of a connected local socket runs
// as this process's user.
bool peerIsSameUser(const QLocalSocket &socket) {
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) return false;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
    return cred.uid == ::geteuid();
}

// A folder only this user can enter: ours, a real folder (no link), no
// access for group or others.
bool isPrivateFolder(const QByteArray &path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/') && isPrivateFolder(xdg)) return QString::fromLocal8Bit(xdg);
    // No usable runtime folder: a private folder of our own in the temporary
    // folder, made 0700 and checked, never one somebody else prepared.
    const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/corvanell-runtime-" + QByteArray::number(::geteuid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return {};
    if (!isPrivateFolder(own)) {
        singleInstanceLog.warning(QStringLiteral("No private runtime folder; running without the single-instance socket"));
        return {};
    }
    return QString::fromLocal8Bit(own);
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() { m_server.close(); }

QString SingleInstance::defaultServerName() {
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/corvanell-") + QString::number(::geteuid());
}

bool SingleInstance::claim(const QString &serverName) {
    m_serverName = serverName;
    if (serverName.isEmpty()) return true;
    // A socket in a private folder (the default name's) is this user's
    // already; anywhere else it is made so. (With access options, listening
    // builds and renames a temporary folder: about half a millisecond.)
    const qsizetype slash = serverName.lastIndexOf(QLatin1Char('/'));
    const bool privateFolder = slash > 0 && isPrivateFolder(QFile::encodeName(serverName.left(slash)));
    m_server.setSocketOptions(privateFolder ? QLocalServer::NoOptions : QLocalServer::UserAccessOption);
    // Someone answers: another instance runs, if it is ours. (Listening first
    // would not tell: with access options the socket file is replaced, not
    // refused.)
    bool foreign = false;
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            foreign = !peerIsSameUser(probe);
            probe.abort();
            if (!foreign) return false;
            singleInstanceLog.warning(QStringLiteral("The single-instance socket is held by another user; not using it"));
        }
    }
    if (!foreign && m_server.listen(serverName)) return true;
    // A socket left over by a crashed run, or one we must not trust: take the
    // name over.
    QLocalServer::removeServer(serverName);
    if (m_server.listen(serverName)) return true;
    singleInstanceLog.warning(QStringLiteral("Could not listen for other instances: %1").arg(m_server.errorString()));
    // Without the socket we still run, as the only instance we know of.
    return true;
}

int SingleInstance::forwardAndExit(const QStringList &arguments) {
    QList<QUrl> links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("corvanell")) links << url;
    }
    return forward(links) ? 0 : 1;
}

bool SingleInstance::forward(const QList<QUrl> &links) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        singleInstanceLog.warning(QStringLiteral("Could not reach the running instance: %1").arg(socket.errorString()));
        return false;
    }
    // Links carry one-time tokens: they go to this user's own app only.
    if (!peerIsSameUser(socket)) {
        singleInstanceLog.warning(QStringLiteral("The running instance belongs to another user; links not sent"));
        socket.abort();
        return false;
    }
    // An empty line only asks for the window.
    QByteArray message = "\n";
    for (const QUrl &link : links) message += link.toEncoded() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

QList<QUrl> SingleInstance::takePendingLinks() { return std::exchange(m_pending, {}); }

void SingleInstance::onNewConnection() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessage) {
                socket->abort();
                return;
            }
            qsizetype nl;
            while ((nl = buffer->indexOf('\n')) >= 0) {
                const QByteArray line = buffer->left(nl).trimmed();
                buffer->remove(0, nl + 1);
                if (line.isEmpty()) {
                    Q_EMIT activationRequested();
                    continue;
                }
                if (line.size() > kMaxLinkLength) continue;
                const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                if (!url.isValid() || url.scheme() != QLatin1String("corvanell")) continue;
                if (isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::linkReceived)))
                    Q_EMIT linkReceived(url);
                else
                    m_pending << url;
            }
        });
    }
}

} // namespace corvanell
