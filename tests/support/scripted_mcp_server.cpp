/*
 * Serves a small HTTP endpoint on loopback for tests and plays the server side of MCP over
 * server-sent events. Bytes from each socket gather in a buffer of its own until a whole request
 * is there, which is then recorded and handled. A GET becomes a long-lived event stream, while a
 * POST is acknowledged at once and its JSON-RPC reply is written to the open streams. Replies are
 * not queued, so a client must have its stream open before it posts.
 */
#include "support/scripted_mcp_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

namespace corvanell::test {

QByteArray ScriptedMcpServer::Request::header(const QByteArray &name) const {
    // Names match without regard to case and the first match wins. An absent header and one with
    // an empty value both give an empty array.
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

ScriptedMcpServer::ScriptedMcpServer(QObject *parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedMcpServer::onNewConnection);
}

ScriptedMcpServer::~ScriptedMcpServer() {
    // The sockets are the server's children and would outlive our members.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        // abort() can emit disconnected, whose lambda would edit m_buffers and schedule a second
        // deletion, so our connections are cut first.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

// Port 0 lets the system pick a free port, so port() and sseUrl() are useful only once this has
// returned true.
bool ScriptedMcpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString ScriptedMcpServer::sseUrl() const { return QStringLiteral("http://127.0.0.1:%1/sse").arg(port()); }

QList<ScriptedMcpServer::Request> ScriptedMcpServer::requestsOf(const QByteArray &httpMethod) const {
    QList<Request> out;
    for (const auto &r : m_requests)
        if (r.method == httpMethod) out.append(r);
    return out;
}

QStringList ScriptedMcpServer::rpcMethods() const {
    QStringList out;
    for (const auto &r : m_requests)
        if (r.method == "POST") out << r.body.value(u"method").toString();
    return out;
}

void ScriptedMcpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Dropping the entry with the socket keeps a later socket at the same address from
            // inheriting leftover bytes.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedMcpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may hold part of a request or several, so the loop runs until the buffer has no
    // complete request left.
    while (true) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        // value() gives an empty array for an absent part, so a malformed request line yields an
        // empty method or path instead of an out-of-range access.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with Content-Length 20 needs
        // 124 bytes. Until then nothing is consumed, and the head is parsed again on the next
        // read.
        if (buffer.size() < headEnd + 4 + length) return;
        // A body that is not a JSON object becomes an empty object, which handle() then treats
        // like a notification.
        request.body = QJsonDocument::fromJson(buffer.mid(headEnd + 4, length)).object();
        buffer.remove(0, headEnd + 4 + length);
        handle(socket, std::move(request));
    }
}

void ScriptedMcpServer::handle(QTcpSocket *socket, Request request) {
    m_requests.append(request);
    if (request.method == "GET") {
        // Counted before the status check, so refused attempts count too.
        ++m_streamsOpened;
        if (m_streamStatus != 200) {
            socket->write("HTTP/1.1 " + QByteArray::number(m_streamStatus) +
                          " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                      "Connection: keep-alive\r\n\r\n");
        socket->write("event: endpoint\ndata: " + m_endpoint + "\n\n");
        m_streams.append(socket);
        return;
    }
    socket->write("HTTP/1.1 202 Accepted\r\nContent-Length: 8\r\nConnection: close\r\n\r\nAccepted");
    socket->disconnectFromHost();
    // Only an absent id marks a notification; an explicit null id is still answered.
    const QJsonValue id = request.body.value(u"id");
    if (id.isUndefined()) return;  // a notification
    const Answer a = answer(request.body.value(u"method").toString(), request.body.value(u"params").toObject());
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
    if (a.error) message.insert(QStringLiteral("error"), *a.error);
    else message.insert(QStringLiteral("result"), a.result);
    const QByteArray event = "event: message\ndata: " + QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n\n";
    // Each live stream gets the reply, whichever client posted. Entries stay in the list after a
    // disconnect, where the QPointer turns null once the socket is deleted.
    for (const auto &stream : m_streams)
        if (stream && stream->state() == QAbstractSocket::ConnectedState) stream->write(event);
}

ScriptedMcpServer::Answer ScriptedMcpServer::answer(const QString &method, const QJsonObject &params) const {
    if (method == u"initialize")
        return {QJsonObject{{QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
                            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
                            {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("scripted")},
                                                                       {QStringLiteral("version"), QStringLiteral("1")}}}},
                {}};
    if (method == u"tools/list") {
        // The cursor is the index of the next tool as text, and an absent one converts to 0. With
        // 5 tools and a page size of 2, the pages start at 0, 2 and 4, and the last carries no
        // nextCursor.
        const int start = params.value(u"cursor").toString().toInt();
        const int end = m_pageSize > 0 ? std::min<int>(start + m_pageSize, int(m_tools.size())) : int(m_tools.size());
        QJsonArray tools;
        for (int i = start; i < end; ++i) tools.append(m_tools[i]);
        QJsonObject result{{QStringLiteral("tools"), tools}};
        if (end < m_tools.size()) result.insert(QStringLiteral("nextCursor"), QString::number(end));
        return {result, {}};
    }
    if (method == u"tools/call") {
        if (m_call) return {m_call(params.value(u"name").toString(), params.value(u"arguments").toObject()), {}};
        return {QJsonObject{{QStringLiteral("content"), QJsonArray{}}}, {}};
    }
    return {{}, QJsonObject{{QStringLiteral("code"), -32601}, {QStringLiteral("message"), QStringLiteral("Method not found")}}};
}

} // namespace corvanell::test
