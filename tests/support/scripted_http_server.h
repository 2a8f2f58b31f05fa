#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <functional>

class QTcpSocket;

namespace corvanell::test {

// A request as the scripted server saw it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                   // path with query, as sent
    QByteArray path;                     // without query
    QUrl url;                            // full address on this server
    QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent
    QByteArray body;
    QByteArray header(const QByteArray &name) const;  // case-insensitive; empty if none
};

// One scripted answer.
struct ScriptedResponse {
    struct Chunk {
        QByteArray data;
        int delayMs = 0;  // wait before writing this piece
    };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;          // sent whole with Content-Length when `chunks` is empty
    QList<Chunk> chunks;      // else sent with Transfer-Encoding: chunked, piece by piece
    int delayMs = 0;          // wait before the status line
    bool dropBeforeResponse = false;  // close the connection without answering
    bool dropAfterChunks = false;     // close after the chunks, without the final chunk
    int dropDelayMs = 0;              // wait between the last chunk and that close
    bool resetOnDrop = false;         // close with a TCP reset (as a broken link does), not a FIN
    bool stall = false;               // never answer (until the client gives up)
    bool held = false;                // answer only when the test calls releaseHeld()

    static ScriptedResponse json(int status, const QByteArray &body);
    static ScriptedResponse text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    // A server-sent-events body written in the given pieces.
    static ScriptedResponse sse(const QList<QByteArray> &pieces, int delayMs = 0);
};

// A loopback HTTP/1.1 server for tests that plays scripted answers: by route
// (method and path) when one matches, else from a queue in order, else 404.
// Every request is recorded. Each answer closes its connection.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();  // on 127.0.0.1, a system-chosen port
    quint16 port() const;
    QUrl baseUrl() const;  // "http://127.0.0.1:<port>"

    void enqueue(ScriptedResponse response);
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    void route(const QByteArray &method, const QByteArray &path, ScriptedResponse response);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Spins the event loop until `count` requests arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Connections currently open (a cancelled stream closes its own).
    int openConnections() const;
    // Connections accepted since the server started listening.
    int acceptedConnections() const { return m_accepted; }
    // Plays the answers marked `held`, in the order their requests came:
    // a test decides when an answer arrives, relative to other events.
    void releaseHeld();

Q_SIGNALS:
    void requestReceived(const corvanell::test::RecordedRequest &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const RecordedRequest &request);
    void play(QPointer<QTcpSocket> socket, ScriptedResponse response);

    QTcpServer m_server;
    QList<ScriptedResponse> m_queue;
    QList<std::tuple<QByteArray, QByteArray, Handler>> m_routes;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, ScriptedResponse>> m_held;
    int m_accepted = 0;
};

} // namespace corvanell::test
