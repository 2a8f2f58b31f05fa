#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace corvanell::localbackend {

// One parsed HTTP request as the handlers see it.
struct HttpRequest {
    QByteArray method;                        // "GET", "POST", ...
    QString path;                             // percent-decoded, without the query
    QByteArray rawPath;                       // as sent (still encoded), without the query
    QList<QPair<QString, QString>> query;     // decoded, in order ('+' reads as a space)
    QHash<QByteArray, QByteArray> headers;    // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    bool hasQuery(const QString &name) const;
    QString queryValue(const QString &name) const;  // first value, empty when absent
    // The bearer token of the Authorization header, empty when there is none.
    QByteArray bearerToken() const;
};

// One answer. Every body is sent whole with a Content-Length.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(int status, const QJsonValue &value);
    // The error form every client of this server reads:
    // {"code":<status>,"error_code":"<snake>","msg":"<readable message>"}.
    static HttpResponse error(int status, const QString &errorCode, const QString &message);
    static HttpResponse empty(int status);
    static HttpResponse html(int status, const QString &page);
    static HttpResponse redirect(const QByteArray &location);
};

// The first request at the start of `buffer` (HTTP/1.x, header lines ended
// by CRLF or a bare LF, a Content-Length body).
struct ParsedRequest {
    enum State { needMore, ready, failed } state = needMore;
    qsizetype wanted = 0;    // needMore: the buffer size that may complete the request
    qsizetype consumed = 0;  // ready: the bytes the request took
    bool close = false;      // ready: the client asked to close after the answer
    HttpRequest request;     // ready
    HttpResponse failure;    // failed: the answer before closing
};
ParsedRequest parseRequest(const QByteArray &buffer, qsizetype maxHeaderBytes, qsizetype maxBodyBytes);

// Splits a query or form text into decoded pairs; '+' reads as a space.
QList<QPair<QString, QString>> parseUrlEncoded(const QByteArray &text);

} // namespace corvanell::localbackend
