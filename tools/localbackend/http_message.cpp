/*
 * Turns raw bytes into requests and builds the answers that handlers return. parseRequest looks
 * for the end of the headers, checks the request line and body length, and only then fills in
 * body, path and query. It keeps nothing between calls: on needMore the caller adds bytes and
 * passes the whole buffer again, and on ready it removes `consumed` bytes before the next call. A
 * failed result carries the finished error answer.
 */
#include "localbackend/http_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace corvanell::localbackend {

bool HttpRequest::hasQuery(const QString &name) const {
    for (const auto &item : query)
        if (item.first == name) return true;
    return false;
}

QString HttpRequest::queryValue(const QString &name) const {
    for (const auto &item : query)
        if (item.first == name) return item.second;
    return {};
}

QByteArray HttpRequest::bearerToken() const {
    const QByteArray value = header("authorization").trimmed();
    // The scheme is matched without regard to case, and its space is part of the seven characters.
    // "Bearer" with nothing after it is trimmed to six and gives an empty token.
    if (value.size() < 7 || value.left(7).toLower() != "bearer ") return {};
    return value.mid(7).trimmed();
}

HttpResponse HttpResponse::json(int status, const QJsonValue &value) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    // QJsonDocument takes only an array or an object at the top level, so any other value is sent
    // as null.
    if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else
        r.body = "null";
    return r;
}

HttpResponse HttpResponse::error(int status, const QString &errorCode, const QString &message) {
    return json(status, QJsonObject{{"code", status}, {"error_code", errorCode}, {"msg", message}});
}

HttpResponse HttpResponse::empty(int status) {
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse HttpResponse::html(int status, const QString &page) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = page.toUtf8();
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray &location) {
    HttpResponse r;
    r.status = 302;
    r.headers.append({"Location", location});
    return r;
}

namespace {

// Where the header block ends: the index just past its empty line (CRLF or a
// bare LF), or -1 when it has not arrived yet.
qsizetype headerBlockEnd(const QByteArray &buffer) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = buffer.indexOf('\n', from);
        if (nl < 0) return -1;
        // Both forms are tested at each line feed, with bounds checks because the buffer may stop
        // midway through the ending. In "A: b\r\n\r\n" the first line feed is at index 5, the
        // second form matches and the result is 8, where the body starts.
        if (nl + 1 < buffer.size() && buffer[nl + 1] == '\n') return nl + 2;
        if (nl + 2 < buffer.size() && buffer[nl + 1] == '\r' && buffer[nl + 2] == '\n') return nl + 3;
        from = nl + 1;
    }
}

ParsedRequest failedWith(HttpResponse response) {
    ParsedRequest p;
    p.state = ParsedRequest::failed;
    p.failure = std::move(response);
    return p;
}

} // namespace

ParsedRequest parseRequest(const QByteArray &buffer, qsizetype maxHeaderBytes, qsizetype maxBodyBytes) {
    ParsedRequest out;
    const qsizetype bodyStart = headerBlockEnd(buffer);
    if (bodyStart < 0) {
        if (buffer.size() > maxHeaderBytes)
            return failedWith(
                HttpResponse::error(431, QStringLiteral("request_header_fields_too_large"),
                                                    QStringLiteral("Request headers are too large")));
        // One byte past the limit is requested so that an endless header block is noticed: at a
        // limit of 65536, a buffer of 65537 bytes without an empty line gets the 431 above.
        out.wanted = maxHeaderBytes + 1;
        return out;
    }
    if (bodyStart > maxHeaderBytes)
        return failedWith(HttpResponse::error(431, QStringLiteral("request_header_fields_too_large"),
                                                    QStringLiteral("Request headers are too large")));
    const QList<QByteArray> lines = buffer.left(bodyStart).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return failedWith(HttpResponse::error(400, QStringLiteral("bad_request"), QStringLiteral("Malformed request line")));
    HttpRequest &request = out.request;
    request.method = requestLine[0].toUpper();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Trimming removes the carriage return left by splitting at line feeds, so both line
        // endings parse alike. The blank pieces at the end of the block have no colon and are
        // skipped below.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined in order of arrival. Two Content-Length lines of 5 become
        // "5, 5", which is not a number and is refused below.
        if (request.headers.contains(name))
            request.headers[name] += ", " + value;
        else
            request.headers.insert(name, value);
    }
    // Bodies are delimited by Content-Length alone. Without this refusal, a chunked body would be
    // left in the buffer and read as the next request.
    if (request.headers.contains("transfer-encoding"))
        return failedWith(HttpResponse::error(411, QStringLiteral("length_required"), QStringLiteral("Send the body with a Content-Length")));
    bool lengthOk = true;
    const qint64 length =
        request.headers.contains("content-length") ? request.header("content-length").toLongLong(&lengthOk) : 0;
    if (!lengthOk || length < 0) return failedWith(HttpResponse::error(400, QStringLiteral("bad_request"), QStringLiteral("Invalid Content-Length")));
    // Refused on the declared length, before the body is collected. The bound also keeps the sum
    // with bodyStart small enough not to overflow.
    if (length > maxBodyBytes)
        return failedWith(HttpResponse::error(413, QStringLiteral("payload_too_large"), QStringLiteral("Request body is too large")));
    if (buffer.size() < bodyStart + length) {
        out.wanted = bodyStart + length;
        return out;
    }
    request.body = buffer.mid(bodyStart, length);
    out.consumed = bodyStart + length;

    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the query x=1.
    request.rawPath = q < 0 ? target : target.left(q);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    if (q >= 0) request.query = parseUrlEncoded(target.mid(q + 1));
    // An HTTP/1.0 request is closed after its answer even if it asks for keep-alive.
    out.close = request.header("connection").toLower().contains("close") || requestLine[2] == "HTTP/1.0";
    out.state = ParsedRequest::ready;
    return out;
}

QList<QPair<QString, QString>> parseUrlEncoded(const QByteArray &text) {
    QList<QPair<QString, QString>> out;
    for (const QByteArray &part : text.split('&')) {
        if (part.isEmpty()) continue;
        QByteArray piece = part;
        // Plus signs become spaces before percent-decoding, so an encoded plus survives: "1+2%2B3"
        // reads as "1 2+3". Splitting at '&' and '=' also comes first, which keeps their encoded
        // forms inside a value.
        piece.replace('+', ' ');
        // Only the first '=' separates, so "a=b=c" gives the value "b=c", and a name without one
        // gets an empty value. Repeated names are all kept, in order.
        const qsizetype eq = piece.indexOf('=');
        const QByteArray name = eq < 0 ? piece : piece.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        out.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return out;
}

} // namespace corvanell::localbackend
