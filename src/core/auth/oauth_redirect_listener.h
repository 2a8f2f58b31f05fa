/*
 * Waits on a loopback port for the browser's redirect and extracts its query parameters. The flow
 * calls listen, reads the port for its redirect address, calls start and waits for done; it then
 * inspects the outcome, may answer with a page, and closes. A request, a timeout or abandoning the
 * flow can end the wait, and whichever comes first settles it for good.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace corvanell {

// The loopback listener of one flow: takes the first request that arrives,
// nothing more, and lets the flow answer it.
class OAuthRedirectListener : public QObject {
    Q_OBJECT
public:
    // Bounds the buffering: past 16384 bytes the head is parsed as it stands, even without its
    // closing blank line.
    static constexpr qsizetype kMaxRequestHead = 16 * 1024;

    // Port 0 lets the system pick a free port, so port() is meaningful only after this has
    // returned true.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    void start() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (m_socket) {  // only the first request is read
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                m_socket = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this] { readHead(); });
                // A peer that closes early sends no more data, so what has arrived is parsed now
                // and the flow need not wait for its timeout.
                connect(socket, &QTcpSocket::disconnected, this, [this] {
                    if (!m_settled) readHead(true);
                });
            }
        });
    }

    void timeOut() {
        if (m_settled) return;
        m_timedOut = true;
        settle();
    }

    // Ends the wait without a redirect (the flow was abandoned) and closes.
    void abandon() {
        close();
        if (m_settled) return;
        m_abandoned = true;
        settle();
    }

    void respond(const QString &page) {
        if (!m_socket) return;
        // Content-Length counts bytes, so the page is encoded before it is measured; a character
        // such as "é" takes two.
        const QByteArray body = page.toUtf8();
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        m_socket->write(head + body);
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    // Closes the listener and drops every connection.
    void close() {
        m_server.close();
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
            // abort discards unsent data, so a page still in the buffer gets up to one second to
            // leave first.
            if (m_socket->bytesToWrite() > 0) m_socket->waitForBytesWritten(1000);
            m_socket->abort();
        }
    }

    // Once settled, query() holds the redirect's parameters if none of the three flags below is
    // set.
    bool settled() const { return m_settled; }
    bool timedOut() const { return m_timedOut; }
    bool abandoned() const { return m_abandoned; }
    bool malformed() const { return m_malformed; }
    const QUrlQuery &query() const { return m_query; }

Q_SIGNALS:
    void done();

private:
    void readHead(bool closed = false) {
        if (m_settled || !m_socket) return;
        m_buffer += m_socket->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0 && m_buffer.size() <= kMaxRequestHead && !closed) return;
        const QByteArray requestLine = m_buffer.left(m_buffer.indexOf("\r\n"));
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() >= 2) {
            // "GET /?code=abc&state=x HTTP/1.1" splits into three parts, and the second yields
            // code=abc&state=x. The query stays encoded until QUrlQuery has split it, so a "%26"
            // inside a value is not taken for a separator.
            m_query = QUrlQuery(QUrl::fromEncoded(parts.at(1)).query(QUrl::FullyEncoded));
        } else {
            m_malformed = true;
        }
        settle();
    }

    void settle() {
        // Set before the signal, so a slot that closes the listener cannot settle it a second time
        // through the disconnected handler.
        m_settled = true;
        Q_EMIT done();
    }

    QTcpServer m_server;
    // Owned by m_server, the parent of the sockets it hands out.
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QUrlQuery m_query;
    bool m_settled = false;
    bool m_timedOut = false;
    bool m_abandoned = false;
    bool m_malformed = false;
};

} // namespace corvanell
