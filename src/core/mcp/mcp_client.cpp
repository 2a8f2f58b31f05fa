/*
 * Carries JSON-RPC calls to an MCP server over two channels: one long-lived GET that streams
 * events back, and a POST for each outgoing message. connect() retries open(), which needs the
 * stream's endpoint event before it can post the initialize request. request() files a pending
 * entry under a new id, posts, then waits; onStreamData() cuts the stream into events, and
 * handleEvent() and handleMessage() use the id to finish the matching entry. failAll() wakes
 * whoever still waits when the stream ends or the client disconnects.
 */
#include "core/mcp/mcp_client.h"

#include "core/mcp/mcp_log.h"
#include "core/utils/logger.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {
const AppLogger mcpClientLog(lcMcp, "McpClient");

constexpr auto kProtocolVersion = "2024-11-05";
// Largest single event or POST answer we read: a tool list or result bigger
// than this is refused rather than held.
constexpr qsizetype kMaxEventBytes = 16 * 1024 * 1024;

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Our own short text for a transport failure: Qt's texts may quote the address.
QString networkFailureText(QNetworkReply *reply) {
    // The status is 0 when no HTTP response arrived, and only then (or after a 2xx) does the
    // network error decide the text.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) return QStringLiteral("HTTP %1").arg(status);
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("host not found");
    // Qt ends a request that exceeds its transfer timeout by cancelling it, so a cancelled reply
    // is reported as a timeout too.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return QStringLiteral("timed out");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("the server closed the connection");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("TLS handshake failed");
    case QNetworkReply::NoError: return QStringLiteral("no answer");
    default: return QStringLiteral("network error %1").arg(int(reply->error()));
    }
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

// The shared pointer is taken by value to keep the entry alive while suspended. The timer gets
// only a raw pointer, with the entry as its context: it dies with the entry instead of holding it
// until the limit. If the answer came first, the late finish() does nothing.
QCoro::Task<> waitFor(std::shared_ptr<McpPendingRequest> pending, std::chrono::milliseconds limit) {
    // An entry that is already done may have sent its signal before now; waiting for it could then
    // last forever.
    if (pending->done) co_return;
    QTimer::singleShot(limit, pending.get(), [raw = pending.get()] { raw->finish({}, QStringLiteral("timed out")); });
    co_await qCoro(pending.get(), &McpPendingRequest::finished);
}

QString rpcErrorText(const QJsonObject &error) {
    // The server chooses this text, so its length is capped. Code -32601 with "Method not found"
    // gives "Method not found (code -32601)".
    const QString message = error.value(u"message").toString().left(500);
    return QStringLiteral("%1 (code %2)").arg(message.isEmpty() ? QStringLiteral("error") : message,
                                             QString::number(error.value(u"code").toInteger()));
}

} // namespace

QString mcpLoggableOrigin(const QString &url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) return QStringLiteral("(invalid address)");
    QString out = parsed.scheme() + QStringLiteral("://") + parsed.host();
    if (parsed.port() != -1) out += QLatin1Char(':') + QString::number(parsed.port());
    return out;
}

bool mcpTokenAllowedFor(const QUrl &url) {
    if (url.scheme() == u"https") return true;
    return url.scheme() == u"http" && isLoopbackHost(url.host());
}

// m_streamUrl is built from m_transport, which works because m_transport is declared before it in
// the class.
McpClient::McpClient(McpClientSettings settings, McpTransportSettings transport)
    : m_settings(std::move(settings)), m_transport(std::move(transport)), m_streamUrl(m_transport.serverUrl) {
    // Redirects are not followed: the token and headers go only where the user said.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

McpClient::~McpClient() { disconnect(); }

QCoro::Task<McpConnectOutcome> McpClient::connect(McpClientSettings settings, McpTransportSettings transport,
                                                  std::shared_ptr<Clock> clock) {
    const QUrl url(transport.serverUrl.trimmed());
    // These checks come before the loop because another try could not change their result.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
        co_return McpConnectOutcome{nullptr, QStringLiteral("the server address must be an http or https URL")};
    if (transport.bearerToken && !mcpTokenAllowedFor(url))
        co_return McpConnectOutcome{
            nullptr, QStringLiteral("a bearer token is sent only over https (or plain http to this machine)")};
    QString lastError;
    // A setting of zero or less still gives one try.
    const int attempts = std::max(1, settings.connectAttempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The pause comes before each retry, not after a failure: three tries with a 2 s delay
        // pause twice, and the last failure returns without waiting.
        if (attempt > 1) co_await clock->sleep(settings.retryDelay);
        // Deleted on a later turn of the event loop: the last holder may let go
        // from inside one of the client's own network callbacks.
        std::shared_ptr<McpClient> client(new McpClient(settings, transport), [](McpClient *c) {
            // The stream is cut at once, so it cannot call into a client that is only waiting to
            // be deleted.
            c->disconnect();
            c->deleteLater();
        });
        // Only McpError leads to another try; a different exception passes straight to the caller.
        try {
            co_await client->open();
            co_return McpConnectOutcome{client, {}};
        } catch (const McpError &e) {
            mcpClientLog.info(QStringLiteral("MCP connect attempt %1 failed: %2")
                      .arg(attempt).arg(QString::fromUtf8(e.what())));
            // Each failure overwrites the one before, so the caller sees the reason of the last
            // try.
            lastError = QString::fromUtf8(e.what());
        }
        client->disconnect();
    }
    co_return McpConnectOutcome{nullptr, lastError};
}

QNetworkRequest McpClient::makeRequest(const QUrl &url) const {
    QNetworkRequest request(url);
    for (const auto &[name, value] : m_transport.headers) {
        QByteArray clean = value;
        // A line break would end the header and begin another, so both characters are removed:
        // "a\r\nb" is sent as "ab".
        clean.replace('\r', "").replace('\n', "");
        request.setRawHeader(name, clean);
    }
    // Set after the listed headers, so the token replaces an Authorization header given there.
    if (m_transport.bearerToken) {
        QByteArray token = m_transport.bearerToken->toUtf8();
        token.replace('\r', "").replace('\n', "");
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    return request;
}

QCoro::Task<> McpClient::open() {
    QNetworkRequest streamRequest = makeRequest(m_streamUrl);
    streamRequest.setRawHeader("Accept", "text/event-stream");
    streamRequest.setRawHeader("Cache-Control", "no-cache");
    // Must exist before the GET starts, as the stream's handlers report both the endpoint and
    // early failures through it.
    m_endpointWait = std::make_shared<McpPendingRequest>();
    auto endpointWait = m_endpointWait;
    m_stream = m_network.get(streamRequest);
    QObject::connect(m_stream, &QNetworkReply::readyRead, this, &McpClient::onStreamData);
    QObject::connect(m_stream, &QNetworkReply::finished, this, &McpClient::onStreamFinished);
    co_await waitFor(endpointWait, m_settings.requestTimeout);
    // A refused connection, a bad status, a foreign endpoint and a timeout all arrive here as the
    // entry's error text.
    if (!endpointWait->error.isEmpty()) throw McpError(endpointWait->error.toStdString());

    QJsonObject clientInfo{{QStringLiteral("name"), m_settings.name},
                           {QStringLiteral("version"), m_settings.version}};
    QJsonObject params{{QStringLiteral("protocolVersion"), QString::fromLatin1(kProtocolVersion)},
                       {QStringLiteral("capabilities"), QJsonObject{}},
                       {QStringLiteral("clientInfo"), clientInfo}};
    QString method = QStringLiteral("initialize");
    const QJsonObject result = co_await request(std::move(method), std::move(params));
    // The version only has to be present as text; it is not compared with the one we asked for.
    if (!result.value(u"protocolVersion").isString()) throw McpError("the server's initialize answer is malformed");
    QString initialized = QStringLiteral("notifications/initialized");
    // Sent only after a good initialize answer; the connection counts as open once the server has
    // accepted this POST.
    co_await notify(std::move(initialized), QJsonObject{});
}

void McpClient::onStreamData() {
    if (!m_stream) return;
    // Checked once, on the first data, so that the body of an error page is never parsed as
    // events.
    if (!m_statusChecked) {
        m_statusChecked = true;
        const int status = m_stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) {
            // The reason goes out before disconnect(), whose own "disconnected" would otherwise
            // win: an entry keeps the first result it gets.
            failAll(QStringLiteral("HTTP %1").arg(status));
            disconnect();
            return;
        }
    }
    m_buffer += m_stream->readAll();
    // Whole lines are consumed by moving this offset, and the buffer is trimmed once at the end.
    // An unfinished line stays for the next chunk: "data: a\nda" leaves "da", which "ta: b\n\n"
    // completes, giving an event with the data "a\nb".
    qsizetype start = 0;
    while (true) {
        const qsizetype lf = m_buffer.indexOf('\n', start);
        if (lf < 0) break;
        QByteArray line = m_buffer.mid(start, lf - start);
        start = lf + 1;
        // Accepts lines ending in CRLF as well as LF.
        if (line.endsWith('\r')) line.chop(1);
        // A blank line ends an event; further blank lines with nothing collected are skipped.
        if (line.isEmpty()) {
            if (!m_eventData.isEmpty() || !m_eventName.isEmpty()) {
                // Name and data are emptied before the event is handled, so nothing leaks into the
                // next one.
                const QByteArray name = std::exchange(m_eventName, {});
                QByteArray data = std::exchange(m_eventData, {});
                // Each data line was stored with a newline after it; the last one is not part of
                // the data.
                if (data.endsWith('\n')) data.chop(1);
                handleEvent(name, data);
                if (m_closed) return;
            }
            continue;
        }
        // Lines starting with a colon are comments in the event-stream format, often sent as
        // keep-alives.
        if (line.startsWith(':')) continue;
        const qsizetype colon = line.indexOf(':');
        const QByteArray field = colon < 0 ? line : line.left(colon);
        QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        // Only one space after the colon belongs to the format; more would be part of the value.
        if (value.startsWith(' ')) value.remove(0, 1);
        // A repeated event name replaces the earlier one, while data lines add up. Other fields
        // are ignored.
        if (field == "event") m_eventName = value;
        else if (field == "data") m_eventData += value + '\n';
    }
    m_buffer.remove(0, start);
    // Counts the unfinished line together with the data of an event that has not ended yet, since
    // either can grow without a blank line.
    if (m_buffer.size() + m_eventData.size() > kMaxEventBytes) {
        failAll(QStringLiteral("an event from the server is too large"));
        disconnect();
    }
}

void McpClient::onStreamFinished() {
    if (m_closed || !m_stream) return;
    // Before the endpoint is known, the network failure explains why connecting failed; later, any
    // end of the stream gets the same text.
    failAll(m_endpoint.isEmpty() ? networkFailureText(m_stream) : QStringLiteral("the server closed the event stream"));
    // m_stream is left set, so that disconnect() still releases the reply.
    m_closed = true;
}

void McpClient::handleEvent(const QByteArray &event, const QByteArray &data) {
    if (event == "endpoint") {
        // Only the first accepted endpoint counts; a later event cannot move the POSTs elsewhere.
        if (!m_endpoint.isEmpty() || !m_endpointWait) return;
        const QUrl endpoint = m_streamUrl.resolved(QUrl(QString::fromUtf8(data.trimmed())));
        // makeRequest() puts the token and headers on every POST, so the endpoint must share the
        // stream's scheme, host and port.
        if (!endpoint.isValid() || !sameOrigin(endpoint, m_streamUrl)) {
            m_endpointWait->finish({}, QStringLiteral("the server named a message endpoint on another host"));
            return;
        }
        m_endpoint = endpoint;
        m_endpointWait->finish({}, {});
        return;
    }
    // An event without a name is a "message" by the format's default.
    if (!event.isEmpty() && event != "message") return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // Unreadable data is dropped without failing anyone; a request it was meant to answer runs
    // into its time limit.
    if (error.error != QJsonParseError::NoError) return;
    if (doc.isObject()) handleMessage(doc.object());
    else if (doc.isArray())
        for (const QJsonValue &v : doc.array())
            if (v.isObject()) handleMessage(v.toObject());
}

void McpClient::handleMessage(const QJsonObject &message) {
    const QJsonValue id = message.value(u"id");
    // A "method" marks a message the server began; without one it is an answer to us. Both the
    // stream and POST bodies lead here.
    if (message.contains(u"method")) {
        // A request of the server's own: we offer nothing but "ping".
        if (id.isUndefined() || id.isNull()) return;  // a notification
        QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
        if (message.value(u"method").toString() == u"ping") answer.insert(QStringLiteral("result"), QJsonObject{});
        else
            answer.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601},
                                                               {QStringLiteral("message"), QStringLiteral("Method not found")}});
        if (m_endpoint.isEmpty() || m_closed) return;
        QNetworkRequest request = makeRequest(m_endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(int(m_settings.requestTimeout.count()));
        QNetworkReply *reply = m_network.post(request, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        // Nobody waits for this reply, so it deletes itself when finished.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        return;
    }
    // Our ids are numbers, so an id of another type cannot belong to one of our requests.
    if (!id.isDouble()) return;
    const auto it = m_pending.find(id.toInteger());
    // Normal for an answer that comes after its request timed out, or comes twice.
    if (it == m_pending.end()) return;
    auto pending = it.value();
    // Removed before finishing, so a second answer with the same id finds nothing.
    m_pending.erase(it);
    pending->finish(message, {});
}

void McpClient::failAll(const QString &reason) {
    if (m_endpointWait) m_endpointWait->finish({}, reason);
    // The table is emptied first and the entries finished from the local copy. Waiters resume
    // later through the event loop, so none runs during this loop.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &p : pending) p->finish({}, reason);
}

void McpClient::disconnect() {
    // m_closed alone is not enough to return: after onStreamFinished() the reply still has to be
    // released.
    if (m_closed && !m_stream) return;
    m_closed = true;
    failAll(QStringLiteral("disconnected"));
    if (m_stream) {
        QNetworkReply *stream = m_stream;
        m_stream = nullptr;
        // Signals are cut before abort(), which emits finished() at once and would call back into
        // this client. Deletion is deferred because this may run inside one of the reply's own
        // signals.
        QObject::disconnect(stream, nullptr, this, nullptr);
        stream->abort();
        stream->deleteLater();
    }
}

QCoro::Task<QJsonObject> McpClient::post(QJsonObject message, std::shared_ptr<McpPendingRequest> pending) {
    if (m_closed || m_endpoint.isEmpty()) throw McpError("not connected");
    QNetworkRequest request = makeRequest(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json, text/event-stream");
    request.setTransferTimeout(int(m_settings.requestTimeout.count()));
    // The client may be destroyed while the POST is under way. The reply belongs to its network
    // manager and goes with it, so both are watched and checked after the wait.
    QPointer self = this;
    QPointer<QNetworkReply> raw = m_network.post(request, QJsonDocument(message).toJson(QJsonDocument::Compact));
    // Releases the reply on every way out, the throws included.
    const auto cleanup = qScopeGuard([raw] {
        if (raw) raw->deleteLater();
    });
    // A reply that has already finished would not signal again.
    if (!raw->isFinished()) co_await raw.get();
    if (!raw || !self) throw McpError("disconnected");
    if (raw->error() != QNetworkReply::NoError) throw McpError(networkFailureText(raw).toStdString());
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Needed besides the error check: with redirects not followed, a 3xx answer is no error to Qt.
    if (status < 200 || status > 299) throw McpError(QStringLiteral("HTTP %1").arg(status).toStdString());
    // Some servers answer in the POST's body instead of on the stream.
    const QByteArray body = raw->read(kMaxEventBytes);
    // There is no entry for a notification, and the entry may be done already if the answer came
    // on the stream during the POST. Matching only the start of the type allows a suffix such as
    // "; charset=utf-8".
    if (pending && !pending->done && self &&
        raw->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(u"application/json")) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject()) self->handleMessage(doc.object());
    }
    // The result is empty: an answer reaches the caller through the pending entry.
    co_return QJsonObject{};
}

QCoro::Task<QJsonObject> McpClient::request(QString method, QJsonObject params) {
    const qint64 id = ++m_nextId;
    auto pending = std::make_shared<McpPendingRequest>();
    // Filed before posting, because the answer can arrive on the stream before the POST itself
    // completes.
    m_pending.insert(id, pending);
    // Copied now, since the client may be gone by the time the wait begins.
    const auto limit = m_settings.requestTimeout;
    QPointer self = this;
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("method"), method}};
    if (!params.isEmpty()) message.insert(QStringLiteral("params"), params);
    try {
        co_await post(std::move(message), pending);
    } catch (...) {  // the call is no longer pending; the failure goes on to the caller
        if (self) self->m_pending.remove(id);
        throw;
    }
    co_await waitFor(pending, limit);
    // After a timeout this drops the entry, so a late answer is ignored; an answered one was
    // removed already.
    if (self) self->m_pending.remove(id);
    if (!pending->error.isEmpty()) throw McpError(pending->error.toStdString());
    // An answer can arrive properly and still carry a JSON-RPC error, which becomes an exception
    // here.
    if (pending->message.value(u"error").isObject())
        throw McpError(rpcErrorText(pending->message.value(u"error").toObject()).toStdString());
    // A missing result or one that is not an object comes back as an empty object, so callers
    // check the fields they need.
    co_return pending->message.value(u"result").toObject();
}

// Without an id there is no answer to wait for: this returns once the POST has succeeded and
// throws if it failed.
QCoro::Task<> McpClient::notify(QString method, QJsonObject params) {
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), method}};
    if (!params.isEmpty()) message.insert(QStringLiteral("params"), params);
    co_await post(std::move(message), nullptr);
}

QCoro::Task<QList<McpToolInfo>> McpClient::listTools() {
    QList<McpToolInfo> tools;
    QString cursor;
    QPointer self = this;
    // The bound stops a server that keeps naming a next page; the tools gathered so far are then
    // returned.
    for (int page = 0; page < 1000; ++page) {
        // Checked on each round, as the client may have been destroyed while the previous page was
        // awaited.
        if (!self) throw McpError("disconnected");
        QJsonObject params;
        // The first page is asked for without a cursor, and request() then leaves out the empty
        // params.
        if (!cursor.isEmpty()) params.insert(QStringLiteral("cursor"), cursor);
        QString method = QStringLiteral("tools/list");
        const QJsonObject result = co_await self->request(std::move(method), std::move(params));
        const QJsonValue list = result.value(u"tools");
        if (!list.isArray()) throw McpError("the server's tool list is malformed");
        for (const QJsonValue &v : list.toArray()) {
            const QJsonObject tool = v.toObject();
            // An entry without a text name is skipped, while a missing description just becomes
            // empty.
            if (!tool.value(u"name").isString()) continue;
            tools.append({tool.value(u"name").toString(), tool.value(u"description").toString()});
        }
        // A missing cursor, or one that is not text, reads as empty and ends the loop.
        cursor = result.value(u"nextCursor").toString();
        if (cursor.isEmpty()) break;
    }
    co_return tools;
}

QCoro::Task<McpToolResult> McpClient::callTool(QString name, QJsonObject arguments) {
    QJsonObject params{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}};
    QString method = QStringLiteral("tools/call");
    const QJsonObject result = co_await request(std::move(method), std::move(params));
    McpToolResult out;
    // A result that does not mention isError counts as a success.
    out.isError = result.value(u"isError").toBool(false);
    for (const QJsonValue &v : result.value(u"content").toArray()) {
        const QJsonObject item = v.toObject();
        McpContentItem content{item.value(u"type").toString(), {}};
        // Items of other kinds keep their type with an empty text, so the caller can tell that
        // something was there.
        if (content.type == u"text") content.text = item.value(u"text").toString();
        out.content.append(content);
    }
    co_return out;
}

} // namespace corvanell
