/*
 * Accepts loopback connections and turns their bytes into handler calls and answers. Incoming data
 * and drained output both lead to pump, which fills the connection's buffer, parses it, calls the
 * handler and passes the answer to write. When more input is waiting, schedulePump queues the
 * socket and nextTurn resumes it from the event loop. m_connections is the record of live sockets,
 * and m_buffered must stay equal to the sum of their buffer sizes, so whatever grows or shrinks a
 * buffer adjusts it too.
 */
#include "localbackend/http_listener.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <sys/resource.h>

namespace corvanell::localbackend {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A line break inside a header name or value would end that header early and start another, so
// both characters are removed before the header is written.
QByteArray withoutLineBreaks(QByteArray value) {
    value.replace('\r', "");
    value.replace('\n', "");
    return value;
}

// How long accepting rests when the process is out of descriptors.
constexpr int kAcceptBackOffMs = 250;
// Bytes taken from a socket at a time.
constexpr qint64 kReadChunk = 64 * 1024;

} // namespace

HttpListener::HttpListener(Handler handler, QObject *parent) : HttpListener(std::move(handler), Limits{}, parent) {}

HttpListener::HttpListener(Handler handler, Limits limits, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_limits(limits) {
    // Leave descriptors for the database and for answering "busy".
    rlimit files{};
    // The soft limit less 64 is the ceiling, but never under 1 nor over the configured maximum:
    // with 256 configured, 1024 descriptors leave 256 connections, 200 leave 136 and 40 leave 1.
    // The inner max keeps the upper bound of clamp from falling below its lower one.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        m_limits.maxConnections = int(std::clamp<rlim_t>(files.rlim_cur > 64 ? files.rlim_cur - 64 : 1, 1,
                                                         rlim_t(std::max(1, m_limits.maxConnections))));
    connect(&m_server, &QTcpServer::newConnection, this, &HttpListener::onNewConnection);
    connect(&m_server, &QTcpServer::acceptError, this, &HttpListener::onAcceptError);
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &HttpListener::nextTurn);
}

// The map is emptied and the signals are cut before abort, because abort emits disconnected and
// would otherwise call drop on a listener that is being destroyed.
HttpListener::~HttpListener() {
    m_server.close();
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool HttpListener::listen(quint16 port, QString *error) {
    if (m_server.listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

quint16 HttpListener::port() const { return m_server.serverPort(); }

void HttpListener::onAcceptError(QAbstractSocket::SocketError) {
    // Out of descriptors (or another failure of accept): the server stopped
    // accepting. Rest a moment instead of retrying in a loop, then go on;
    // idle connections time out meanwhile.
    m_server.pauseAccepting();
    // With `this` as context, the pending call is cancelled if the listener is destroyed first.
    QTimer::singleShot(kAcceptBackOffMs, this, [this] { m_server.resumeAccepting(); });
}

void HttpListener::onNewConnection() {
    // One newConnection signal may stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_connections.size() >= m_limits.maxConnections) {
            // A refused socket never enters m_connections, so drop will not see it and it has to
            // delete itself once the answer has gone out.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            write(socket, HttpResponse::error(503, "too_many_connections", "Too many connections; try again shortly"),
                  true);
            continue;
        }
        // Qt reads no further than this ahead of us: the rest waits in the
        // kernel and the client is slowed down (back-pressure).
        socket->setReadBufferSize(kReadChunk);
        Connection connection;
        // The timer is a child of the socket and is deleted with it, so erasing the map entry
        // needs no cleanup of its own.
        connection.idle = new QTimer(socket);
        connection.idle->setSingleShot(true);
        connection.idle->setInterval(m_limits.idleTimeout);
        connect(connection.idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connection.idle->start();
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Traffic in either direction restarts the idle countdown, so a slow download counts
            // as activity. The entry is looked up on each signal because the connection may have
            // been dropped since.
            if (auto it = m_connections.find(socket); it != m_connections.end()) it->idle->start();
            pump(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (auto it = m_connections.find(socket); it != m_connections.end()) it->idle->start();
            pump(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

// Calling this again for the same socket does nothing. Deletion is deferred because this usually
// runs inside one of the socket's own signals.
void HttpListener::drop(QTcpSocket *socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    m_buffered -= it->buffer.size();
    m_connections.erase(it);
    socket->deleteLater();
}

void HttpListener::release(Connection &connection, qsizetype bytes) {
    bytes = std::min(bytes, connection.buffer.size());
    connection.buffer.remove(0, bytes);
    m_buffered -= bytes;
}

void HttpListener::schedulePump(QTcpSocket *socket) {
    auto it = m_connections.find(socket);
    // The flag keeps a socket in m_waiting at most once, so a connection gets no extra turns by
    // being scheduled repeatedly.
    if (it == m_connections.end() || it->scheduled) return;
    it->scheduled = true;
    m_waiting.append(socket);
    // A zero timer, not a posted call: posted calls queued from posted calls
    // run in the same pass and would starve every other socket.
    if (!m_turn.isActive()) m_turn.start();
}

void HttpListener::nextTurn() {
    // One request per waiting connection, in turn.
    const QList<QPointer<QTcpSocket>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QTcpSocket> &socket : waiting) {
        if (!socket) continue;
        // Cleared before pump, since schedulePump would otherwise refuse the socket's next turn
        // and its remaining requests could stall.
        if (auto it = m_connections.find(socket.data()); it != m_connections.end()) it->scheduled = false;
        pump(socket.data());
    }
}

void HttpListener::write(QTcpSocket *socket, const HttpResponse &response, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    for (const auto &h : response.headers)
        out += withoutLineBreaks(h.first) + ": " + withoutLineBreaks(h.second) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += response.body;
    if (close) {
        // `closing` is set before any bytes go out, so the bytesWritten signals that follow cannot
        // make pump parse another request. Input still held will not be answered, so its share of
        // m_buffered is given back now.
        if (auto it = m_connections.find(socket); it != m_connections.end()) {
            it->closing = true;
            release(*it, it->buffer.size());
        }
    }
    socket->write(out);
    // disconnectFromHost lets the queued bytes drain before closing, whereas abort would discard
    // the answer.
    if (close) socket->disconnectFromHost();
}

// Answers at most one request, then yields to the event loop; reads only
// what that request needs.
void HttpListener::pump(QTcpSocket *socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->closing) return;
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    // The client is not reading its answers: read nothing more from it until
    // it does (bytesWritten calls again).
    if (socket->bytesToWrite() > m_limits.maxUnsentBytes) return;
    for (;;) {
        // Parsing starts again from the first byte on each round, so no partial state has to be
        // kept between signals.
        ParsedRequest parsed = parseRequest(it->buffer, maxHeaderBytes, maxBodyBytes);
        if (parsed.state == ParsedRequest::failed) {
            write(socket, parsed.failure, true);
            return;
        }
        if (parsed.state == ParsedRequest::ready) {
            release(*it, parsed.consumed);
            // Worked out before the answer is written, because a write can end in drop and leave
            // `it` dangling. After it, only the socket pointer is used, and schedulePump looks the
            // entry up afresh.
            const bool more = !it->buffer.isEmpty() || socket->bytesAvailable() > 0;
            write(socket, m_handler(parsed.request), parsed.close);
            if (!parsed.close && more) schedulePump(socket);
            return;
        }
        const qint64 available = socket->bytesAvailable();
        if (available <= 0) return;
        // Reads what the parser still lacks, limited by what has arrived and by the chunk size,
        // and at least one byte so that the loop advances. With 120 header bytes, a 1000-byte body
        // and 500 bytes held, `wanted` is 1120 and at most 620 are read.
        const qint64 want = std::min<qint64>({available, kReadChunk, std::max<qint64>(parsed.wanted - it->buffer.size(), 1)});
        // Checked before reading, so the shared total never passes its cap. The connection that
        // would exceed it is closed, which also frees the bytes it held.
        if (m_buffered + want > m_limits.maxBufferedBytes) {
            write(socket, HttpResponse::error(503, "server_busy", "The local backend is busy; try again shortly"), true);
            return;
        }
        const QByteArray chunk = socket->read(want);
        if (chunk.isEmpty()) return;
        it->buffer += chunk;
        m_buffered += chunk.size();
    }
}

} // namespace corvanell::localbackend
