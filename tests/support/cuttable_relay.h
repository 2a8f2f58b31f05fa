#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace corvanell::test {

// A loopback TCP relay in front of a server (the local backend): a client
// pointed at `url()` reaches the server through it. `setDown(true)` closes
// every open connection and refuses new ones at once, as a server that went
// away or a network that dropped; `setDown(false)` lets connections through
// again, to the same server and its data.
class CuttableRelay : public QObject {
public:
    explicit CuttableRelay(QUrl target) : m_target(std::move(target)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptAll(); });
    }

    // The target's address with the relay's port.
    QUrl url() const {
        QUrl u = m_target;
        u.setHost(QStringLiteral("127.0.0.1"));
        u.setPort(m_server.serverPort());
        return u;
    }

    void setDown(bool down) {
        m_down = down;
        if (!down) return;
        for (const auto &pair : std::as_const(m_pairs)) {
            if (pair.first) pair.first->abort();
            if (pair.second) pair.second->abort();
        }
        m_pairs.clear();
    }

private:
    void acceptAll() {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            if (m_down) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto *upstream = new QTcpSocket(client);
            // Written while still connecting: the socket sends it once connected.
            connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, quint16(m_target.port()));
            m_pairs.append({QPointer<QTcpSocket>(client), QPointer<QTcpSocket>(upstream)});
        }
    }

    QUrl m_target;
    QTcpServer m_server;
    bool m_down = false;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
};

} // namespace corvanell::test
