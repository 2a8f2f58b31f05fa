/*
 * Runs one HTTP exchange as a coroutine and sorts its end into a response or an HttpError. fetch
 * merges headers, lets the interceptors change the request, resolves the address, sends, and waits
 * while two timers and an optional size limit watch the reply. Those watchers only set a flag and
 * abort; after the wait, fetch reads the flags to decide which failure to report. Failures pass
 * through one helper, so the onError hooks see them before the caller does.
 */
#include "core/network/http_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace corvanell {

namespace {

// Deletion is deferred because fetch can resume from within the reply's own finished signal, where
// deleting the sender directly would be invalid.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply) reply->deleteLater();
    }
};

QString connectionMessage(QNetworkReply *reply) {
    const QString text = reply->errorString();
    return text.isEmpty() ? QString::fromUtf8("Connection failed") : text;
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // fetch owns each reply through ReplyDeleter and still reads it after it has finished.
    m_network.setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(HttpInterceptor interceptor) { m_interceptors.push_back(std::move(interceptor)); }

QUrl HttpClient::resolve(const HttpRequest &request) const {
    QUrl target(request.path);
    if (target.isRelative() && !m_options.baseUrl.isEmpty()) {
        // Joined as text, because resolving "/items" as a URL reference would drop a path in the
        // base address. A base ending in "/v1/" with the path "items" or "/items" gives
        // ".../v1/items".
        QString base = m_options.baseUrl.toString();
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        QString path = request.path;
        if (!path.isEmpty() && !path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
        target = QUrl(base + path);
    }
    // Parameters are added after a query already present in the path: "/items?a=1" with b = "x+y"
    // ends in "?a=1&b=x%2By".
    if (!request.query.isEmpty()) {
        // Each key and value fully percent-encoded: a '+' or '&' in a value
        // must reach the server as itself.
        QByteArray encoded = target.query(QUrl::FullyEncoded).toLatin1();
        for (const auto &[k, v] : request.query) {
            if (!encoded.isEmpty()) encoded += '&';
            encoded += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
        }
        target.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return target;
}

QCoro::Task<HttpOutcomeOf> HttpClient::fetch(HttpRequest request) {
    // Defaults first, so the caller's own headers win.
    HttpHeaders headers = m_options.defaultHeaders;
    for (const auto &[k, v] : request.headers) {
        // Also removes an earlier caller header of the same name, so of duplicates in
        // request.headers only the last is sent.
        headers.removeIf([&](const auto &h) { return h.first.compare(k, Qt::CaseInsensitive) == 0; });
        headers.append({k, v});
    }
    request.headers = headers;
    for (const auto &i : m_interceptors)
        if (i.onRequest) i.onRequest(request);

    // Resolved only after the interceptors ran, so their changes to path or query take effect.
    const QUrl url = resolve(request);
    QNetworkRequest netRequest(url);
    // Headers put straight into the list have not passed through setHeader, so CR and LF are
    // removed here for them too.
    for (const auto &[k, v] : request.headers) netRequest.setRawHeader(k, sanitizedHeaderValue(v));

    // Lets the interceptors see the failure, then gives it back.
    const auto fail = [this, &request](HttpError error) {
        for (const auto &i : m_interceptors)
            if (i.onError) i.onError(request, error);
        return HttpOutcomeOf(std::move(error));
    };

    // Caught before anything is sent, for example a relative path on a client without a base
    // address. The onRequest hooks have already run by now.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        co_return fail(HttpError(HttpError::Kind::connection,
                                 QString::fromUtf8("Invalid address: %1").arg(loggableAddress(url)), 0, {}, url));
    }

    // GET and DELETE without a body are sent with no upload data at all; other methods pass their
    // body even when it is empty.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        request.body.isEmpty() && (request.method == "GET" || request.method == "DELETE")
            ? m_network.sendCustomRequest(netRequest, request.method)
            : m_network.sendCustomRequest(netRequest, request.method, request.body));

    bool connectTimedOut = false;
    bool receiveTimedOut = false;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    QNetworkReply *raw = reply.get();
    // The reply is the timers' context: a client destroyed mid-request takes
    // its replies with it (the network manager owns them), and a timer that
    // fires after that must not reach the one it had.
    QObject::connect(&connectTimer, &QTimer::timeout, raw, [&connectTimedOut, raw] {
        // Set before abort, because abort finishes the reply and may resume fetch at once; the
        // flag must already tell why.
        connectTimedOut = true;
        raw->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, raw, [&receiveTimedOut, raw] {
        receiveTimedOut = true;
        raw->abort();
    });
    // Each sign of progress restarts the receive timer, so it measures silence, not total time:
    // with a 60 s limit, a reply sending data every 50 s never times out.
    const auto receiving = [this, &connectTimer, &receiveTimer] {
        connectTimer.stop();
        if (m_options.receiveTimeout.count() > 0) receiveTimer.start(m_options.receiveTimeout);
    };
    // The timer is the context object, so these connections end with this call's local variables,
    // which the handlers capture by reference.
    QObject::connect(raw, &QNetworkReply::requestSent, &receiveTimer, receiving);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &receiveTimer, receiving);
    QObject::connect(raw, &QNetworkReply::readyRead, &receiveTimer, receiving);
    bool tooLarge = false;
    if (request.maxResponseBytes > 0) {
        const qint64 limit = request.maxResponseBytes;
        // The announced length or what arrived so far, whichever tells first.
        QObject::connect(raw, &QNetworkReply::downloadProgress, &receiveTimer,
                         [&tooLarge, raw, limit](qint64 received, qint64 total) {
                             // An unknown total is reported as -1 and passes the test. With a
                             // limit of 1000, an announced 5000 aborts at the first report, an
                             // unannounced body once more than 1000 bytes are in, and exactly 1000
                             // is accepted.
                             if (tooLarge || (received <= limit && total <= limit)) return;
                             tooLarge = true;
                             raw->abort();
                         });
    }
    // Zero must be skipped: a timer started with 0 would fire on the next pass of the event loop
    // and abort the request.
    if (m_options.connectTimeout.count() > 0) connectTimer.start(m_options.connectTimeout);

    if (!raw->isFinished()) co_await raw;
    connectTimer.stop();
    receiveTimer.stop();

    HttpResponse response;
    // The address that was asked for, even if a redirect led elsewhere.
    response.url = url;
    response.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : raw->rawHeaderPairs()) response.headers.append(pair);
    response.body = raw->readAll();

    // The flags are tested before the status, since an aborted reply may already carry a 200 from
    // its headers; its partial body would otherwise pass as a success.
    if (connectTimedOut) {
        co_return fail(HttpError(
            HttpError::Kind::connectTimeout,
            QString::fromUtf8("Connection timed out after %1 s").arg(m_options.connectTimeout.count() / 1000.0), 0, {},
            url));
    }
    if (receiveTimedOut) {
        co_return fail(HttpError(HttpError::Kind::receiveTimeout,
                                 QString::fromUtf8("No answer within %1 s").arg(m_options.receiveTimeout.count() / 1000.0),
                                 0, {}, url));
    }
    if (tooLarge) {
        co_return fail(HttpError(HttpError::Kind::tooLarge,
                                 QString::fromUtf8("Reply larger than %1 bytes").arg(request.maxResponseBytes), 0, {},
                                 url));
    }
    // No status line ever arrived, so the network layer's own error text is the best explanation.
    if (response.status == 0)
        co_return fail(HttpError(HttpError::Kind::connection, connectionMessage(raw), 0, {}, url));
    if (response.status < 200 || response.status > 299) {
        co_return fail(HttpError(HttpError::Kind::status, QString::fromUtf8("HTTP status %1").arg(response.status),
                                 response.status, response.body, url));
    }
    for (const auto &i : m_interceptors)
        if (i.onResponse) i.onResponse(request, response);
    co_return HttpOutcomeOf(std::move(response));
}

} // namespace corvanell
