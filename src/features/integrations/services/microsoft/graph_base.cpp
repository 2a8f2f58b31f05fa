/*
 * Carries the HTTP work shared by the Microsoft Graph backends: addresses, bearer headers, JSON
 * bodies, paging and downloads, along with date and error texts. JSON calls go through one client,
 * where a failed exchange is thrown as HttpError and a body of the wrong shape as GraphDataError.
 * Downloads use a separate network manager because they follow redirects by hand. A caller first
 * gets a token from token(), passes it to each call, and can turn a caught failure into readable
 * text with extractGraphError().
 */
#include "features/integrations/services/microsoft/graph_base.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QNetworkReply>
#include <QTimeZone>
#include <qcoro/qcoronetworkreply.h>

namespace corvanell {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

// Deletion waits for the event loop, since the coroutine may be resumed from a signal of this very
// reply, and an object must not be destroyed while it is emitting.
struct ReplyLater {
    void operator()(QNetworkReply *reply) const {
        if (reply) reply->deleteLater();
    }
};

// Redirect hops a download follows before giving up.
constexpr int kMaxRedirects = 5;

// The Graph backends report through `MsResult`, built from the thrown failure
// by `extractGraphError`: a failed exchange leaves here as its `HttpError`.
HttpResponse responseOf(HttpOutcomeOf outcome) {
    if (!outcome) throw outcome.failure();
    return std::move(outcome).value();
}

QJsonObject objectOf(const HttpResponse &response) {
    // An empty body, as a 204 answer has, is a valid result and reads as an empty object; an array
    // or broken JSON throws.
    if (response.body.trimmed().isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw GraphDataError(QStringLiteral("Unexpected response body"));
    return doc.object();
}

int defaultPort(const QUrl &url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Date, time, optional fraction (any number of digits) and zone.
std::optional<QDateTime> parseIso(const QString &text, bool assumeUtc, bool keepUtc) {
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?(Z|z|[+-]\\d{2}:?\\d{2})?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    // Pads or cuts the fraction to three digits, without rounding: "5" becomes "500", so 500 ms,
    // and "1234567" becomes 123 ms.
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    // Missing seconds are captured as an empty text, which toInt() turns into 0.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QString zone = m.captured(8);
    QDateTime result;
    // Text without a zone is taken as local time here, and `keepUtc` has no effect on it.
    if (zone.isEmpty() && !assumeUtc) {
        result = QDateTime(date, time);  // local wall time
        return result.isValid() ? std::optional(result) : std::nullopt;
    }
    int offsetSeconds = 0;
    if (!zone.isEmpty() && zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        QString digits = zone.mid(1);
        // Makes "+02:00" and "+0200" alike, so the hours and minutes sit at fixed places.
        digits.remove(u':');
        offsetSeconds = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
        if (zone.startsWith(u'-')) offsetSeconds = -offsetSeconds;
    }
    // The wall time is read as UTC and the offset taken off again: 10:00 at "+02:00" has an offset
    // of 7200 seconds and gives 08:00 UTC.
    result = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!result.isValid()) return std::nullopt;
    return keepUtc ? result : result.toLocalTime();
}

} // namespace

GraphSettings GraphSettings::fromEnvironment() {
    GraphSettings settings;
    const QString moved = qEnvironmentVariable("MICROSOFT_GRAPH_BASE_URL");
    // An unset or empty variable leaves the built-in address in place.
    if (!moved.isEmpty()) settings.baseUrl = QUrl(moved);
    return settings;
}

QString extractGraphError(const std::exception &failure) {
    const auto *http = dynamic_cast<const HttpError *>(&failure);
    // Other failures, GraphDataError among them, are described by their own text.
    if (!http) return QString::fromUtf8(failure.what());
    // Without any answer the text reads "HTTP null", followed by the failure's message.
    const QString status = http->hasResponse() ? QString::number(http->status()) : QStringLiteral("null");
    const QByteArray &body = http->body();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // The usual Graph error form: status 404 with code "itemNotFound" and message "Gone" gives
    // "HTTP 404 — itemNotFound: Gone".
    if (parseError.error == QJsonParseError::NoError && doc.isObject() && doc.object().value(u"error").isObject()) {
        const QJsonObject error = doc.object().value(u"error").toObject();
        const QJsonValue code = error.value(u"code");
        const QJsonValue message = error.value(u"message");
        const QString codeText = code.isUndefined() || code.isNull()
                                     ? QStringLiteral("UnknownError")
                                     : (code.isString() ? code.toString() : code.toVariant().toString());
        const QString messageText = message.isString() ? message.toString() : message.toVariant().toString();
        return QStringLiteral("HTTP ") + status + kDash + codeText + QStringLiteral(": ") + messageText;
    }
    const bool isJson = parseError.error == QJsonParseError::NoError;
    // A body that is not JSON, such as a proxy's page, is shown as it came. JSON without an error
    // object is not shown; the failure's own message stands in for it.
    if (!isJson && !body.isEmpty()) return QStringLiteral("HTTP ") + status + kDash + QString::fromUtf8(body);
    const QString message = http->message();
    return QStringLiteral("HTTP ") + status + kDash + (message.isEmpty() ? QStringLiteral("no body") : message);
}

QString extractGraphError(std::exception_ptr failure) {
    try {
        // Rethrowing is the way to reach the exception's type, and a null pointer must not be
        // rethrown.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return extractGraphError(e);
    } catch (...) {  // names an exception that is no std::exception
        return QStringLiteral("unknown error");
    }
    return QStringLiteral("unknown error");
}

std::optional<QDateTime> parseGraphUtc(const QString &text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // A text without a zone means UTC here, and the result is converted to local time.
    return parseIso(text, /*assumeUtc=*/true, /*keepUtc=*/false);
}

std::optional<QDateTime> parseGraphTimestamp(const QString &text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // The other way round from parseGraphUtc(): no zone means local time, while a text with a zone
    // stays in UTC.
    return parseIso(text, /*assumeUtc=*/false, /*keepUtc=*/true);
}

QString graphUtcText(const QDateTime &instant) {
    // Converts first and then appends the "Z", so 12:00 at +02:00 is written as 10:00:00.000Z.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + u'Z';
}

QJsonObject graphDateTimeZone(const QDateTime &instant) {
    return QJsonObject{{QStringLiteral("dateTime"), graphUtcText(instant)}, {QStringLiteral("timeZone"), QStringLiteral("UTC")}};
}

// A slash is encoded too, so an id stays one path segment: "a/b" becomes "a%2Fb".
QString graphSegment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString graphQuery(const QList<QPair<QString, QString>> &parts) {
    QStringList out;
    for (const auto &[key, value] : parts)
        out << key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value, "$,'/():"));
    return out.join(u'&');
}

QString graphText(const QJsonObject &object, QStringView key) {
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

QString firstCollectionId(const QJsonObject &collection) {
    // A missing "value", or one that is no array, reads as empty and gives the same empty text as
    // a collection without entries.
    const QJsonArray value = collection.value(u"value").toArray();
    return value.isEmpty() ? QString() : graphText(value.first().toObject(), u"id");
}

// m_http is built from m_settings, because `settings` has been moved from by then; the class
// therefore has to declare m_settings before m_http.
MsGraphBase::MsGraphBase(GraphTokenSource tokens, GraphSettings settings, const AppLogger &log)
    : m_log(log), m_tokens(std::move(tokens)), m_settings(std::move(settings)),
      m_http(HttpClientOptions{{}, m_settings.connectTimeout, m_settings.receiveTimeout, {}}) {
    m_downloads.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Finished replies stay alive until ReplyLater releases them, so download() can still read
    // their status and body.
    m_downloads.setAutoDeleteReplies(false);
}

MsGraphBase::~MsGraphBase() = default;

// No token source, no token and an empty token all come back as nothing, which leaves callers a
// single check.
QCoro::Task<std::optional<QString>> MsGraphBase::token() {
    if (!m_tokens) co_return std::nullopt;
    std::optional<QString> token = co_await m_tokens();
    if (!token || token->isEmpty()) co_return std::nullopt;
    co_return token;
}

HttpHeaders MsGraphBase::headers(const QString &token) {
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

// Trailing slashes of the base are cut, so `path` has to start with one of its own.
QString MsGraphBase::url(const QString &path) const {
    QString base = m_settings.baseUrl.toString();
    while (base.endsWith(u'/')) base.chop(1);
    return base + path;
}

// Decides where the token may be sent: paginate() and download() both ask it. Only scheme, host
// and port count, not the path.
bool MsGraphBase::sameOrigin(const QUrl &url) const {
    const QUrl &base = m_settings.baseUrl;
    return url.isValid() && url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && defaultPort(url) == defaultPort(base);
}

// Takes a complete address, unlike the methods below, which take a path. A failing page throws and
// the items gathered so far are lost; reaching kMaxPages returns them without an error.
QCoro::Task<QList<QJsonObject>> MsGraphBase::paginate(QString address, QString token) {
    QList<QJsonObject> items;
    std::optional<QString> next = std::move(address);
    int pages = 0;
    while (next && pages < kMaxPages) {
        const HttpHeaders auth = headers(token);
        const HttpResponse response =
            responseOf(co_await m_http.fetch(HttpRequest::to("GET", *next, HttpQuery(), auth)));
        if (response.body.trimmed().isEmpty()) break;
        const QJsonObject body = objectOf(response);
        for (const QJsonValue &v : body.value(u"value").toArray())
            if (v.isObject()) items.append(v.toObject());
        ++pages;
        // Cleared before the link is looked at, so the loop goes on only when a checked link has
        // been set.
        next.reset();
        const QJsonValue link = body.value(u"@odata.nextLink");
        if (!link.isString()) break;
        const QUrl linkUrl(link.toString());
        // The next request would carry the token, so a link to another host ends the paging with
        // the items found so far. A relative link has no scheme or host and ends it too.
        if (!sameOrigin(linkUrl)) {
            m_log.warning(QStringLiteral("Stopped paging: the next-page link points away from the Graph service (%1)")
                              .arg(loggableAddress(linkUrl)));
            break;
        }
        next = link.toString();
    }
    co_return items;
}

QCoro::Task<QJsonObject> MsGraphBase::getObject(QString path, QString token, HttpHeaders extra) {
    HttpHeaders h = headers(token);
    h.append(extra);
    const HttpResponse response = responseOf(co_await m_http.fetch(HttpRequest::to("GET", url(path), HttpQuery(), h)));
    co_return objectOf(response);
}

QCoro::Task<QJsonObject> MsGraphBase::sendJson(QByteArray method, QString path, QString token, QJsonObject body,
                                               HttpHeaders extra) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = url(path);
    request.headers = headers(token);
    for (const auto &[k, v] : extra) request.setHeader(k, v);
    request.setJsonBody(QJsonDocument(body));
    const HttpResponse response = responseOf(co_await m_http.fetch(std::move(request)));
    // A change answered without a body gives an empty object, so callers must not count on members
    // being there.
    co_return objectOf(response);
}

QCoro::Task<> MsGraphBase::sendJsonList(QByteArray method, QString path, QString token, QJsonArray body) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = url(path);
    request.headers = headers(token);
    request.setJsonBody(QJsonDocument(body));
    // Called only to throw on a failed exchange; the content of the answer is not looked at.
    responseOf(co_await m_http.fetch(std::move(request)));
}

QCoro::Task<> MsGraphBase::sendEmpty(QByteArray method, QString path, QString token, HttpHeaders extra) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = url(path);
    request.headers = headers(token);
    for (const auto &[k, v] : extra) request.setHeader(k, v);
    responseOf(co_await m_http.fetch(std::move(request)));
}

QCoro::Task<QByteArray> MsGraphBase::download(QString path, QString token) {
    QUrl target(url(path));
    // Hop 0 is the first request, so five redirects are followed with six requests in all; a
    // redirect in the sixth answer leads to the throw at the end.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        QNetworkRequest request(target);
        // Redirects are taken one by one here: the token goes only to the
        // Graph service itself, never along to a storage host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Checked again on each hop, as a redirect may leave the Graph service or lead back to it.
        if (sameOrigin(target)) request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
        // The value is in milliseconds and applies to each hop separately, not to the download as
        // a whole.
        request.setTransferTimeout(static_cast<int>(m_settings.receiveTimeout.count()));
        std::unique_ptr<QNetworkReply, ReplyLater> reply(m_downloads.get(request));
        QNetworkReply *raw = reply.get();
        if (!raw->isFinished()) co_await raw;
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = raw->readAll();
        // With no HTTP answer the status attribute is missing and reads as 0. Qt reports an
        // expired transfer timeout as a cancelled operation, which tells it from a failed
        // connection.
        if (status == 0) {
            const bool timedOut = raw->error() == QNetworkReply::OperationCanceledError;
            throw HttpError(timedOut ? HttpError::Kind::receiveTimeout : HttpError::Kind::connection,
                            timedOut ? QStringLiteral("No answer within %1 s").arg(m_settings.receiveTimeout.count() / 1000.0)
                                     : raw->errorString(),
                            0, {}, target);
        }
        if (status >= 300 && status <= 399) {
            const QByteArray location = raw->rawHeader("Location");
            if (location.isEmpty()) throw GraphDataError(QStringLiteral("Redirect without a location"));
            target = target.resolved(QUrl::fromEncoded(location));
            continue;
        }
        // The body goes along in the failure, so extractGraphError() can find the Graph code and
        // message in it.
        if (status < 200 || status > 299)
            throw HttpError(HttpError::Kind::status, QStringLiteral("HTTP status %1").arg(status), status, body, target);
        co_return body;
    }
    throw GraphDataError(QStringLiteral("Too many redirects"));
}

void MsGraphBase::logFailure(const QString &operation) const {
    // The text comes from the exception being handled, so this belongs inside a catch block.
    m_log.error(operation + QStringLiteral(" failed"), currentExceptionText());
}

} // namespace corvanell
