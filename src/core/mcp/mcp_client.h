#pragma once

#include "core/network/http_types.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>



namespace corvanell {

// Who we say we are and how patient we are; the same for every server.
struct McpClientSettings {
    QString name = QStringLiteral("Corvanell AI");
    QString version = QStringLiteral("1.0.0");
    int connectAttempts = 3;                      // tries in all, the first included
    std::chrono::milliseconds retryDelay{2000};  // between two tries, on the clock seam
    std::chrono::milliseconds requestTimeout{30000};
};

// Where the server's event stream is and what goes with every request.
struct McpTransportSettings {
    QString serverUrl;    // the event-stream address
    HttpHeaders headers;  // sent on every request, in this order
    std::optional<QString> bearerToken;  // sent as "Authorization: Bearer <token>"
};

struct McpToolInfo {
    QString name;
    QString description;
};

// One content item of a tool result; `text` only for "text" items.
struct McpContentItem {
    QString type;
    QString text;
};

struct McpToolResult {
    QList<McpContentItem> content;
    bool isError = false;  // the server reports the call itself as failed
};

// A failed request: the text is short and holds no address, header or token.
class McpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class McpClient;
class McpPendingRequest;

// Either a connected client or why none could be made.
struct McpConnectOutcome {
    std::shared_ptr<McpClient> client;
    QString error;
};

// "scheme://host[:port]" of an address: what log lines may show of a server
// (paths and queries can carry credentials).
QString mcpLoggableOrigin(const QString &url);

// Whether a bearer token may go to this address: https, or plain http only to
// a loopback host.
bool mcpTokenAllowedFor(const QUrl &url);

// A Model Context Protocol client over HTTP with a server-sent-events stream:
// a GET opens the stream, whose "endpoint" event names the address the
// JSON-RPC requests are posted to; answers come back on the stream (or, from
// some servers, as the POST's own body). Every request waits at most
// `requestTimeout`. Lives on the UI thread.
class McpClient : public QObject {
    Q_OBJECT
public:
    ~McpClient() override;

    // Opens the stream and runs the initialize handshake, up to
    // `connectAttempts` times with `retryDelay` between tries. An address that
    // is not http(s), or a token that would go in clear text to another
    // machine, fails at once.
    static QCoro::Task<McpConnectOutcome> connect(McpClientSettings settings, McpTransportSettings transport,
                                                  std::shared_ptr<Clock> clock);

    // Every tool, following the server's pages. Throws McpError.
    QCoro::Task<QList<McpToolInfo>> listTools();
    // Throws McpError when the request fails; a tool's own failure comes back
    // as a result with `isError`.
    QCoro::Task<McpToolResult> callTool(QString name, QJsonObject arguments);
    // Closes the stream; waiting requests fail. Safe to call more than once.
    void disconnect();
    bool isConnected() const { return m_stream != nullptr && !m_closed; }

private:
    McpClient(McpClientSettings settings, McpTransportSettings transport);
    QCoro::Task<> open();  // one try; throws McpError
    QCoro::Task<QJsonObject> request(QString method, QJsonObject params);
    QCoro::Task<> notify(QString method, QJsonObject params);
    QCoro::Task<QJsonObject> post(QJsonObject message, std::shared_ptr<McpPendingRequest> pending);
    QNetworkRequest makeRequest(const QUrl &url) const;
    void onStreamData();
    void onStreamFinished();
    void handleEvent(const QByteArray &event, const QByteArray &data);
    void handleMessage(const QJsonObject &message);
    void failAll(const QString &reason);

    McpClientSettings m_settings;
    McpTransportSettings m_transport;
    QUrl m_streamUrl;
    QUrl m_endpoint;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_stream;
    bool m_closed = false;
    bool m_statusChecked = false;
    QByteArray m_buffer;
    QByteArray m_eventName;
    QByteArray m_eventData;
    std::shared_ptr<McpPendingRequest> m_endpointWait;
    QHash<qint64, std::shared_ptr<McpPendingRequest>> m_pending;
    qint64 m_nextId = 0;
};

// A request waiting for its answer (or the endpoint event).
class McpPendingRequest : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QJsonObject message;
    QString error;
    // The waiter resumes on a later turn of the event loop, never inside the
    // network callback that finished the request (which could otherwise end
    // the client under its own feet).
    void finish(QJsonObject m, QString e) {
        if (done) return;
        done = true;
        message = std::move(m);
        error = std::move(e);
        QMetaObject::invokeMethod(this, &McpPendingRequest::finished, Qt::QueuedConnection);
    }
Q_SIGNALS:
    void finished();
};

} // namespace corvanell
