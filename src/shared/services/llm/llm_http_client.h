#pragma once

#include "core/utils/result.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;


namespace corvanell {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// How an HTTP exchange ended.
enum class HttpOutcome {
    ok,               // a status in 200-299 (the body may still be empty)
    status,           // a response with a status outside 200-299
    connectionError,  // refused, reset, host not found, dropped mid-body ...
    timeout,          // no byte moved for the inactivity limit
    other,            // any other transport failure (TLS, protocol)
};

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::ok;
    int status = 0;        // 0 when there was no response
    QByteArray body;       // the whole body (not filled for failed streams)
    QString errorMessage;  // the client's own message for a failure
    bool ok() const { return outcome == HttpOutcome::ok; }
    bool isConnectionFailure() const {
        return outcome == HttpOutcome::connectionError || outcome == HttpOutcome::timeout;
    }
};

// The failure kind of an exchange that did not end `ok`.
FailureKind failureKindOf(const HttpResult &result);
// What the log may say about such an exchange: the status or the client's message, never the body.
QString failureDetailOf(const HttpResult &result);

// A response read as a byte stream. Destroying it aborts the request.
class HttpStream {
public:
    HttpStream() = default;
    explicit HttpStream(QNetworkReply *reply);
    HttpStream(HttpStream &&other) noexcept;
    HttpStream &operator=(HttpStream &&other) noexcept;
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;
    ~HttpStream();

    // How the exchange started: `ok` once a 2xx status arrived; otherwise the failure.
    const HttpResult &start() const { return m_start; }
    void setStart(HttpResult r) { m_start = std::move(r); }

    // The next bytes received, or nothing once the body has ended (or failed).
    QCoro::Task<std::optional<QByteArray>> next();
    // After `next` gave nothing: whether the body ended by a failure.
    bool interrupted() const { return m_interrupted; }
    QString interruptionMessage() const { return m_interruptionMessage; }
    // How an interrupted body ended: a connection failure or a time-out.
    HttpOutcome interruptionOutcome() const { return m_interruptionOutcome; }
    // Whether any body byte arrived.
    bool receivedBody() const { return m_receivedBody; }

private:
    void release();
    QPointer<QNetworkReply> m_reply;
    HttpResult m_start;
    bool m_interrupted = false;
    bool m_receivedBody = false;
    QString m_interruptionMessage;
    HttpOutcome m_interruptionOutcome = HttpOutcome::ok;
};

// The HTTP client the language-model services use: POST of a JSON body and
// GET, with per-request headers; the whole reply, or the reply as a byte
// stream. A request during which no byte moves for `inactivityLimit` is
// abandoned and reported as a time-out.
class LlmHttpClient {
public:
    struct Options {
        std::chrono::milliseconds inactivityLimit{120'000};
    };
    LlmHttpClient();
    explicit LlmHttpClient(Options options);
    ~LlmHttpClient();
    LlmHttpClient(const LlmHttpClient &) = delete;
    LlmHttpClient &operator=(const LlmHttpClient &) = delete;

    // Whole exchanges. `body` empty with GET.
    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers);
    QCoro::Task<HttpResult> postJson(QUrl url, HttpHeaders headers, QByteArray body);
    // A POST whose response is read piece by piece. Completes once the status
    // is known (or the exchange failed before that).
    QCoro::Task<HttpStream> postStream(QUrl url, HttpHeaders headers, QByteArray body);

    const Options &options() const { return m_options; }

    // Opens a connection to the server of `url` (TCP, and TLS for https)
    // ahead of a first request, so that request does not wait for it; sends
    // nothing. Once per server for the client's life: a second call for the
    // same scheme, host and port does nothing. Not http or https: nothing.
    void warmUp(const QUrl &url);

private:
    QNetworkReply *send(const QByteArray &method, const QUrl &url, const HttpHeaders &headers,
                        const QByteArray &body);
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QSet<QString> m_warmed;  // "scheme://host:port" of each server warmed
};

// Awaits (without blocking the event loop) until the reply has finished, or
// also until its status is known (`headers`) or it has unread bytes (`data`). Resumes from the event loop, never from
// inside one of the reply's signals. A plain awaitable, not a coroutine, so
// waiting in a loop creates no coroutine frames.
class ReplyActivity {
public:
    enum class Until { finished, headers, data };
    ReplyActivity(QNetworkReply *reply, Until until) : m_reply(reply), m_until(until) {}
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const {}

private:
    QPointer<QNetworkReply> m_reply;
    Until m_until;
};

// The outcome of a finished (or failed) reply, reading the body when asked.
HttpResult httpResultOf(QNetworkReply *reply, bool readBody);

} // namespace corvanell
