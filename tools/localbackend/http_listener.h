#pragma once

#include "localbackend/http_message.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>

namespace corvanell::localbackend {

// A small HTTP/1.1 listener on 127.0.0.1: parses requests (Content-Length
// bodies, keep-alive, CRLF or bare LF line ends), hands each to the handler
// and writes its answer.
//
// It holds up under load: pipelined requests of one connection are answered
// one per turn of the event loop, so other clients are served in between;
// a connection whose client does not read its answers is not read further;
// connections, the request bytes held in total and idle time are capped.
class HttpListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    struct Limits {
        int maxConnections = 256;                         // more are answered 503 and closed
        qint64 maxBufferedBytes = 64 * 1024 * 1024;       // request bytes held, all connections together
        std::chrono::milliseconds idleTimeout{30000};     // a connection with no traffic this long is closed
        qint64 maxUnsentBytes = 1024 * 1024;              // answers queued for a client before it is read further
    };

    explicit HttpListener(Handler handler, QObject *parent = nullptr);
    HttpListener(Handler handler, Limits limits, QObject *parent = nullptr);
    ~HttpListener() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const;
    int connectionCount() const { return int(m_connections.size()); }

    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 16 * 1024 * 1024;

private:
    struct Connection {
        QByteArray buffer;
        QTimer *idle = nullptr;
        bool scheduled = false;
        bool closing = false;
    };

    void onNewConnection();
    void onAcceptError(QAbstractSocket::SocketError error);
    void pump(QTcpSocket *socket);
    void schedulePump(QTcpSocket *socket);
    void nextTurn();
    void drop(QTcpSocket *socket);
    void write(QTcpSocket *socket, const HttpResponse &response, bool close);
    void release(Connection &connection, qsizetype bytes);

    Handler m_handler;
    Limits m_limits;
    QTcpServer m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    qint64 m_buffered = 0;
    QTimer m_turn;                              // runs the connections that have requests waiting
    QList<QPointer<QTcpSocket>> m_waiting;
};

} // namespace corvanell::localbackend
