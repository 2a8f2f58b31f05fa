#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <optional>

class QTcpSocket;

namespace corvanell::test {

// A loopback MCP server over HTTP + server-sent events whose answers a test
// scripts: GET "/sse" opens the stream and names "/message" as the endpoint;
// each JSON-RPC request posted there is answered on the stream. Requests are
// recorded with their headers.
class ScriptedMcpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;  // HTTP method
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QJsonObject body;  // the JSON-RPC message of a POST
        QByteArray header(const QByteArray &name) const;
    };
    // The answer to one JSON-RPC call: a result, or an error object.
    struct Answer {
        QJsonObject result;
        std::optional<QJsonObject> error;
    };
    using Handler = std::function<Answer(const QString &method, const QJsonObject &params)>;

    explicit ScriptedMcpServer(QObject *parent = nullptr);
    ~ScriptedMcpServer() override;
    bool listen();
    QString sseUrl() const;  // "http://127.0.0.1:<port>/sse"
    quint16 port() const { return m_server.serverPort(); }

    // Tools announced by "tools/list" (in pages of `pageSize` when set).
    void setTools(QList<QJsonObject> tools, int pageSize = 0) {
        m_tools = std::move(tools);
        m_pageSize = pageSize;
    }
    // Answers "tools/call"; the default echoes nothing (an empty content list).
    void onCall(std::function<QJsonObject(const QString &name, const QJsonObject &arguments)> call) {
        m_call = std::move(call);
    }
    // The stream's answer instead of 200 (401 ...), or the endpoint it names.
    void setStreamStatus(int status) { m_streamStatus = status; }
    void setEndpoint(QByteArray endpoint) { m_endpoint = std::move(endpoint); }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsOf(const QByteArray &httpMethod) const;
    // JSON-RPC methods received, in order.
    QStringList rpcMethods() const;
    int streamsOpened() const { return m_streamsOpened; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Request request);
    Answer answer(const QString &method, const QJsonObject &params) const;

    QTcpServer m_server;
    QList<QJsonObject> m_tools;
    int m_pageSize = 0;
    std::function<QJsonObject(const QString &, const QJsonObject &)> m_call;
    int m_streamStatus = 200;
    QByteArray m_endpoint = "/message?session=1";
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_streams;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_streamsOpened = 0;
};

} // namespace corvanell::test
