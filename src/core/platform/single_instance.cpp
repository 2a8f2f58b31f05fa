#include "core/platform/single_instance.h"

#include "core/utils/logger.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>

namespace corvanell {

namespace {
const AppLogger log("SingleInstance");
constexpr int kConnectTimeoutMs = 2000;
constexpr qsizetype kMaxMessage = 64 * 1024;
} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() { m_server.close(); }

QString SingleInstance::defaultServerName() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    const QByteArray id = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("corvanell-") + QString::fromLatin1(id);
}

bool SingleInstance::claim(const QString &serverName) {
    m_serverName = serverName;
    // Someone answers: another instance runs. (Listening first would not
    // tell: with access options the socket file is replaced, not refused.)
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    if (m_server.listen(serverName)) return true;
    if (m_server.serverError() == QAbstractSocket::AddressInUseError) {
        // A socket left over by a crashed run: take it over.
        QLocalServer::removeServer(serverName);
        if (m_server.listen(serverName)) return true;
    }
    log.warning(QStringLiteral("Could not listen for other instances: %1").arg(m_server.errorString()));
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
        log.warning(QStringLiteral("Could not reach the running instance: %1").arg(socket.errorString()));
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
