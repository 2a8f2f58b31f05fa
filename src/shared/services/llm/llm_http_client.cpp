/*
 * Runs HTTP requests on Qt's network classes as coroutines. A request starts in send, which also
 * arms the inactivity timer; the caller then waits in a loop on ReplyActivity, and httpResultOf
 * turns the ended reply into an HttpResult. postStream stops waiting once the status is known and
 * hands the reply to an HttpStream, which owns it and gives out the body through next. A time-out
 * travels as a property on the reply, set by the timer and read by httpResultOf.
 */
#include "shared/services/llm/llm_http_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <coroutine>

namespace corvanell {

namespace {

// Marks a reply ended by the inactivity timer. The abort alone would look like any other cancelled
// request.
constexpr const char *kTimedOutProperty = "corvanellTimedOut";

bool isConnectionError(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError: return true;
    default: return false;
    }
}

// A line break inside a value would end the header early, so "abc\n" is sent as "abc".
QByteArray withoutLineBreaks(QByteArray value) {
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    return value;
}

// Abandons the reply when no byte moves (either way) for `limit`.
void armInactivityLimit(QNetworkReply *reply, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return;
    // The reply is the timer's parent, so the timer is deleted with it and cannot fire for a reply
    // that is gone.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(limit);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished()) return;
        // Set before the abort, because abort() emits finished and the code woken by that reads
        // this property.
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    });
    // Starting a running timer begins its interval again, so the limit measures silence and not
    // the total length of the request.
    auto restart = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::readyRead, timer, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::finished, timer, [timer] { timer->stop(); });
    // Also covers the time before the first signal, such as a connection that is never made.
    timer->start();
}

bool statusKnown(QNetworkReply *reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

void abandon(QNetworkReply *reply) {
    if (!reply) return;
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
}

} // namespace

bool ReplyActivity::await_ready() const {
    // A finished or deleted reply will send no further signal to wake on, so it counts as ready
    // whatever was asked for.
    if (!m_reply || m_reply->isFinished()) return true;
    switch (m_until) {
    case Until::finished: return false;
    case Until::headers: return statusKnown(m_reply.data());
    case Until::data: return m_reply->bytesAvailable() > 0;
    }
    return false;
}

// Any of the four signals wakes the coroutine, even one that does not meet `m_until`: readyRead
// also ends a wait for `finished`. Callers therefore check their condition again in a loop.
void ReplyActivity::await_suspend(std::coroutine_handle<> handle) {
    struct State {
        std::coroutine_handle<> handle;
        QList<QMetaObject::Connection> connections;
        bool woken = false;
    };
    auto state = std::make_shared<State>();
    state->handle = handle;
    auto wake = [state] {
        // A coroutine handle may be resumed only once per suspension, while several signals can
        // arrive before the queued resume runs.
        if (state->woken) return;
        state->woken = true;
        for (const auto &c : std::as_const(state->connections)) QObject::disconnect(c);
        // Resume from the event loop: the reply may be inside its own signal.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h = state->handle] { h.resume(); }, Qt::QueuedConnection);
    };
    QNetworkReply *r = m_reply.data();
    // `destroyed` is among them so that a reply deleted during the wait still wakes its coroutine,
    // which then finds its QPointer null.
    state->connections << QObject::connect(r, &QNetworkReply::readyRead, wake)
                       << QObject::connect(r, &QNetworkReply::finished, wake)
                       << QObject::connect(r, &QNetworkReply::metaDataChanged, wake)
                       << QObject::connect(r, &QObject::destroyed, wake);
}

FailureKind failureKindOf(const HttpResult &result) {
    switch (result.outcome) {
    case HttpOutcome::ok: return FailureKind::invalidReply;  // a 2xx that still gave nothing usable
    case HttpOutcome::connectionError:
    case HttpOutcome::other: return FailureKind::network;
    case HttpOutcome::timeout: return FailureKind::timeout;
    case HttpOutcome::status: break;
    }
    // Only exchanges that ended with a status outside 200-299 get here. For example, 503 is
    // `unavailable`, while 404 and an unfollowed 302 fall through to `rejected`.
    if (result.status == 401 || result.status == 403) return FailureKind::auth;
    if (result.status == 429) return FailureKind::rateLimited;
    if (result.status >= 500) return FailureKind::unavailable;
    return FailureKind::rejected;
}

QString failureDetailOf(const HttpResult &result) {
    if (result.outcome == HttpOutcome::status) return QStringLiteral("HTTP %1").arg(result.status);
    return result.errorMessage;
}

HttpResult httpResultOf(QNetworkReply *reply, bool readBody) {
    HttpResult r;
    // Null means the reply was deleted while someone waited for it.
    if (!reply) {
        r.outcome = HttpOutcome::connectionError;
        r.errorMessage = QStringLiteral("Connection closed");
        return r;
    }
    // Checked before the status, since a reply can go silent after its 200 has arrived and must
    // still be reported as a time-out.
    if (reply->property(kTimedOutProperty).toBool()) {
        r.outcome = HttpOutcome::timeout;
        r.errorMessage = QStringLiteral("Connection timed out");
        return r;
    }
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        // A 200 whose connection drops halfway lands here and is not `ok`; `status` stays 0 and
        // the partial body is not read.
        if (code >= 200 && code < 300 && error != QNetworkReply::NoError) {
            // The status arrived but the body did not finish.
            r.outcome = isConnectionError(error) ? HttpOutcome::connectionError : HttpOutcome::other;
            r.errorMessage = reply->errorString();
            return r;
        }
        r.status = code;
        // Read for failing statuses too, so the caller can look for the service's own message in
        // the body.
        if (readBody) r.body = reply->readAll();
        if (code < 200 || code >= 300) {
            r.outcome = HttpOutcome::status;
            r.errorMessage = reply->errorString();
        }
        return r;
    }
    // With no status there was no HTTP response, so the transport error alone decides the outcome.
    r.outcome = isConnectionError(error) ? HttpOutcome::connectionError : HttpOutcome::other;
    r.errorMessage = reply->errorString();
    return r;
}

// ---- HttpStream ----

HttpStream::HttpStream(QNetworkReply *reply) : m_reply(reply) {}

HttpStream::HttpStream(HttpStream &&other) noexcept
    : m_reply(std::move(other.m_reply)), m_start(std::move(other.m_start)),
      m_interrupted(other.m_interrupted), m_receivedBody(other.m_receivedBody),
      m_interruptionMessage(std::move(other.m_interruptionMessage)), m_interruptionOutcome(other.m_interruptionOutcome) {
    // The source must let go of the reply, or its destructor would abort the request now held
    // here.
    other.m_reply = nullptr;
}

HttpStream &HttpStream::operator=(HttpStream &&other) noexcept {
    if (this != &other) {
        // The reply held so far is aborted first; overwriting the pointer would leave that request
        // running without an owner.
        release();
        m_reply = std::move(other.m_reply);
        other.m_reply = nullptr;
        m_start = std::move(other.m_start);
        m_interrupted = other.m_interrupted;
        m_receivedBody = other.m_receivedBody;
        m_interruptionMessage = std::move(other.m_interruptionMessage);
        m_interruptionOutcome = other.m_interruptionOutcome;
    }
    return *this;
}

HttpStream::~HttpStream() { release(); }

void HttpStream::release() {
    abandon(m_reply.data());
    m_reply = nullptr;
}

QCoro::Task<std::optional<QByteArray>> HttpStream::next() {
    while (m_reply) {
        // Unread bytes are handed out before the end is looked at, because a finished reply may
        // still hold the last piece of the body.
        if (m_reply->bytesAvailable() > 0) {
            m_receivedBody = true;
            co_return m_reply->readAll();
        }
        if (m_reply->isFinished()) {
            const HttpResult end = httpResultOf(m_reply.data(), false);
            if (!end.ok()) {
                m_interrupted = true;
                m_interruptionMessage = end.errorMessage;
                m_interruptionOutcome = end.outcome;
            }
            // The pointer is null from here on, so further calls give nothing at once and the
            // interruption details stay as recorded.
            release();
            co_return std::nullopt;
        }
        co_await ReplyActivity(m_reply.data(), ReplyActivity::Until::data);
    }
    co_return std::nullopt;
}

// ---- LlmHttpClient ----

LlmHttpClient::LlmHttpClient() : LlmHttpClient(Options{}) {}

LlmHttpClient::LlmHttpClient(Options options)
    : m_options(options), m_manager(std::make_unique<QNetworkAccessManager>()) {}

LlmHttpClient::~LlmHttpClient() = default;

void LlmHttpClient::warmUp(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const bool encrypted = scheme == QLatin1String("https");
    if ((!encrypted && scheme != QLatin1String("http")) || url.host().isEmpty()) return;
    const quint16 port = quint16(url.port(encrypted ? 443 : 80));
    const QString key = scheme + QStringLiteral("://") + url.host() + u':' + QString::number(port);
    if (m_warmed.contains(key)) return;
    // Recorded before the attempt and not removed if it fails, so a server that cannot be reached
    // is not tried again here.
    m_warmed.insert(key);
    if (!encrypted) {
        m_manager->connectToHost(url.host(), port);
        return;
    }
#if QT_CONFIG(ssl)
    // The protocols a request offers (HTTP/2 first), so the request finds
    // this connection in the manager's cache and uses it.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
    m_manager->connectToHostEncrypted(url.host(), port, tls);
#endif
}

QNetworkReply *LlmHttpClient::send(const QByteArray &method, const QUrl &url, const HttpHeaders &headers,
                                   const QByteArray &body) {
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers) request.setRawHeader(name, withoutLineBreaks(value));
    QNetworkReply *reply = method == "GET" ? m_manager->get(request)
                                           : m_manager->sendCustomRequest(request, method, body);
    armInactivityLimit(reply, m_options.inactivityLimit);
    return reply;
}

QCoro::Task<HttpResult> LlmHttpClient::get(QUrl url, HttpHeaders headers) {
    // Held by QPointer because the reply can be deleted during a wait; httpResultOf then reports
    // "Connection closed".
    QPointer<QNetworkReply> reply = send("GET", url, headers, {});
    while (reply && !reply->isFinished()) co_await ReplyActivity(reply.data(), ReplyActivity::Until::finished);
    HttpResult result = httpResultOf(reply.data(), true);
    abandon(reply.data());
    co_return result;
}

QCoro::Task<HttpResult> LlmHttpClient::postJson(QUrl url, HttpHeaders headers, QByteArray body) {
    QPointer<QNetworkReply> reply = send("POST", url, headers, body);
    while (reply && !reply->isFinished()) co_await ReplyActivity(reply.data(), ReplyActivity::Until::finished);
    HttpResult result = httpResultOf(reply.data(), true);
    abandon(reply.data());
    co_return result;
}

QCoro::Task<HttpStream> LlmHttpClient::postStream(QUrl url, HttpHeaders headers, QByteArray body) {
    QPointer<QNetworkReply> reply = send("POST", url, headers, body);
    while (reply && !reply->isFinished() && !statusKnown(reply.data()))
        co_await ReplyActivity(reply.data(), ReplyActivity::Until::headers);
    // The stream owns the reply from here, so each return below, and a coroutine destroyed while
    // waiting, releases it.
    HttpStream stream(reply.data());
    if (!reply || (reply->isFinished() && !statusKnown(reply.data()))) {
        stream.setStart(httpResultOf(reply.data(), false));
        co_return stream;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // For a 2xx this block is skipped and start() keeps its default: `ok`, with `status` left at
    // 0.
    if (status < 200 || status >= 300) {
        // The error body is not decoded; let it finish so the client's own
        // message is known, then drop it.
        while (reply && !reply->isFinished()) {
            // Unread bytes would make the next wait ready immediately and turn this loop into a
            // busy one.
            reply->readAll();
            co_await ReplyActivity(reply.data(), ReplyActivity::Until::data);
        }
        HttpResult failed;
        failed.outcome = HttpOutcome::status;
        // Taken from the copy read earlier, as the reply may have been deleted during the loop.
        failed.status = status;
        failed.errorMessage = reply ? reply->errorString() : QString();
        stream.setStart(failed);
    }
    co_return stream;
}

} // namespace corvanell
