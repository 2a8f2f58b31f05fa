/*
 * Accepts loopback connections, parses one request from each, records it and plays back an answer
 * chosen by route, then queue, then a 404. Bytes gather per socket in m_buffers until onReadyRead
 * has a whole request, which goes to respond and from there to play, or to m_held until
 * releaseHeld. play turns the answer into a list of timed steps run one after another on the event
 * loop. Nothing blocks, so the test must keep that loop running for answers to go out.
 */
#include "support/scripted_http_server.h"

#include <utility>

#include "support/async.h"

#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace corvanell::test {

QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body) {
    return text(status, body, "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray &body, const QByteArray &contentType) {
    ScriptedResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    r.body = body;
    return r;
}

// The delay applies before every piece, not once. With no pieces the answer has no chunks and goes
// out as an empty body with Content-Length 0.
ScriptedResponse ScriptedResponse::sse(const QList<QByteArray> &pieces, int delayMs) {
    ScriptedResponse r;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    for (const auto &p : pieces) r.chunks.append({p, delayMs});
    return r;
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_server.close();
    // Aborting here, while the members still exist, matters because the disconnected handler
    // touches m_buffers.
    for (auto *s : m_server.findChildren<QTcpSocket *>()) s->abort();
}

bool ScriptedHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
quint16 ScriptedHttpServer::port() const { return m_server.serverPort(); }
QUrl ScriptedHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

// A queued answer serves one request and is gone, whereas a route answers every request that
// matches it.
void ScriptedHttpServer::enqueue(ScriptedResponse response) { m_queue.append(std::move(response)); }

void ScriptedHttpServer::route(const QByteArray &method, const QByteArray &path, Handler handler) {
    // Newest first: respond stops at the first match, so a later route for the same method and
    // path overrides an earlier one.
    m_routes.prepend({method, path, std::move(handler)});
}

void ScriptedHttpServer::route(const QByteArray &method, const QByteArray &path, ScriptedResponse response) {
    route(method, path, [response](const RecordedRequest &) { return response; });
}

bool ScriptedHttpServer::waitForRequests(int count, int timeoutMs) {
    // The count covers all requests since the server was created, not just those arriving after
    // this call.
    return spinUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

int ScriptedHttpServer::openConnections() const {
    int n = 0;
    for (auto *s : m_server.findChildren<QTcpSocket *>())
        if (s->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void ScriptedHttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        // openConnections and the destructor find the sockets as children of m_server.
        socket->setParent(&m_server);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deleted later because the socket is still emitting its signal at this point.
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket) {
    // Runs for every arriving piece and parses the gathered bytes from the start each time, so
    // nothing is recorded before the request is complete.
    QByteArray &buf = m_buffers[socket];
    buf += socket->readAll();
    const int headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    RecordedRequest req;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    const int q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // Skips lines with no colon or with an empty name.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        req.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) contentLength = value.toLongLong();
    }
    // Example: "POST / HTTP/1.1", "Content-Length: 5" and the body "hel" so far. headerEnd is 34,
    // so 34 + 4 + 5 = 43 bytes are needed and only 41 are there.
    if (buf.size() < headerEnd + 4 + contentLength) return;  // body still coming
    req.body = buf.mid(headerEnd + 4, contentLength);
    // Bytes past the body are dropped too, which fits one request per connection.
    buf.clear();
    req.url = QUrl(baseUrl().toString() + QString::fromUtf8(req.target));
    m_requests.append(req);
    // Emitted after recording and before an answer is chosen, so a directly connected slot can
    // still add a route or queue the answer for this very request.
    Q_EMIT requestReceived(req);
    respond(socket, req);
}

void ScriptedHttpServer::respond(QTcpSocket *socket, const RecordedRequest &request) {
    ScriptedResponse response;
    bool found = false;
    for (const auto &[method, path, handler] : m_routes) {
        // An empty method matches any. The path is compared without its query, which a handler can
        // read from the request.
        if ((method.isEmpty() || method == request.method) && path == request.path) {
            response = handler(request);
            found = true;
            break;
        }
    }
    // A request that matched a route leaves the queue untouched.
    if (!found && !m_queue.isEmpty()) {
        response = m_queue.takeFirst();
        found = true;
    }
    if (!found) response = ScriptedResponse::text(404, "no scripted response");
    if (response.held) {
        response.held = false;
        // The guarded pointer turns null if the client goes away while the answer is held, and the
        // steps in play then do nothing.
        m_held.append({QPointer<QTcpSocket>(socket), std::move(response)});
        return;
    }
    play(QPointer<QTcpSocket>(socket), std::move(response));
}

void ScriptedHttpServer::releaseHeld() {
    // The list is emptied first; answers held from now on wait for the next release.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, response] : held) play(socket, response);
}

namespace {
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
} // namespace

void ScriptedHttpServer::play(QPointer<QTcpSocket> socket, ScriptedResponse response) {
    // No step is scheduled, so the connection stays open and silent until the client closes it.
    if (response.stall) return;
    if (response.dropBeforeResponse) {
        QTimer::singleShot(response.delayMs, this, [socket] {
            if (socket) socket->abort();
        });
        return;
    }
    // Each step is scheduled after the previous one's delay.
    auto steps = std::make_shared<QList<std::pair<int, std::function<void()>>>>();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    const bool chunked = !response.chunks.isEmpty();
    for (const auto &[k, v] : response.headers) head += k + ": " + v + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!chunked) head += response.body;
    steps->append({response.delayMs, [socket, head] {
                       if (socket) socket->write(head);
                   }});
    for (const auto &chunk : std::as_const(response.chunks)) {
        // Chunk sizes are hexadecimal: 26 bytes of data are preceded by "1a".
        const QByteArray framed =
            QByteArray::number(chunk.data.size(), 16) + "\r\n" + chunk.data + "\r\n";
        if (chunk.data.isEmpty()) continue;  // an empty chunk would end the body
        steps->append({chunk.delayMs, [socket, framed] {
                           if (socket) {
                               socket->write(framed);
                               socket->flush();
                           }
                       }});
    }
    const bool drop = response.dropAfterChunks;
    const bool reset = response.resetOnDrop;
    // The last step ends the connection. For two pieces with a delay of 50 ms, the head goes out
    // at once, the pieces at about 50 and 100 ms, and this step right after.
    steps->append({drop ? response.dropDelayMs : 0, [socket, chunked, drop, reset] {
                       if (!socket) return;
                       if (drop) {
                           // Hands written bytes to the system first, since abort discards
                           // whatever the socket still buffers.
                           socket->flush();
                           if (reset) {
                               // Lingering switched on with a time of zero makes the close send a
                               // reset.
                               const linger hard{1, 0};
                               ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                                            sizeof hard);
                           }
                           socket->abort();
                           return;
                       }
                       // The zero-length chunk tells the client that the body is complete; the
                       // drop branch above leaves it out, so the client sees a body cut short.
                       if (chunked) socket->write("0\r\n\r\n");
                       // Unlike abort, this closes only after pending data has been written.
                       socket->disconnectFromHost();
                   }});
    // Only the pending timer holds the chain, so a server destroyed with a
    // step still waiting frees it with that timer.
    auto runNext = std::make_shared<std::function<void()>>();
    *runNext = [this, steps, weakNext = std::weak_ptr(runNext)] {
        if (steps->isEmpty()) return;
        auto [delay, fn] = steps->takeFirst();
        // The timer belongs to this server, so no step runs after its destruction. The next delay
        // starts only when this step has run, which keeps the writes in order.
        QTimer::singleShot(delay, this, [fn = std::move(fn), next = weakNext.lock()] {
            fn();
            (*next)();
        });
    };
    (*runNext)();
}

} // namespace corvanell::test
