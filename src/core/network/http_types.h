#pragma once

#include "core/utils/result.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>

namespace corvanell {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
// Query parameters in order, as plain (not yet encoded) text.
using HttpQuery = QList<QPair<QString, QString>>;

// A header value with CR and LF removed, so that no value can start a new header line.
inline QByteArray sanitizedHeaderValue(QByteArray value) {
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    return value;
}

// The first header of that name (names compare without case), or null.
inline const QByteArray *findHeader(const HttpHeaders &headers, const QByteArray &name) {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

// One request as the caller describes it. `path` is either relative to the
// client's base address or an absolute address, which wins.
struct HttpRequest {
    QByteArray method = "GET";
    QString path;
    HttpQuery query;
    HttpHeaders headers;
    QByteArray body;
    // Largest reply body taken, in bytes; a longer one is cut off and the
    // request fails with `HttpError::Kind::tooLarge`. 0: no limit.
    qint64 maxResponseBytes = 0;

    QByteArray header(const QByteArray &name) const {
        const QByteArray *value = findHeader(headers, name);
        return value ? *value : QByteArray();
    }
    bool hasHeader(const QByteArray &name) const { return findHeader(headers, name) != nullptr; }
    void removeHeader(const QByteArray &name) {
        headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
    // Sets a header, replacing any value of the same name.
    void setHeader(const QByteArray &name, const QByteArray &value) {
        removeHeader(name);
        headers.append({name, sanitizedHeaderValue(value)});
    }
    void setJsonBody(const QJsonDocument &doc) {
        body = doc.toJson(QJsonDocument::Compact);
        setHeader("Content-Type", "application/json");
    }

    // A request without a body.
    static HttpRequest to(QByteArray method, QString path, HttpQuery query = {}, HttpHeaders headers = {}) {
        HttpRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.query = std::move(query);
        r.headers = std::move(headers);
        return r;
    }
    // A request with `body` as compact JSON.
    static HttpRequest withJson(QByteArray method, QString path, const QJsonDocument &body, HttpHeaders headers = {}) {
        HttpRequest r = to(std::move(method), std::move(path), {}, std::move(headers));
        r.setJsonBody(body);
        return r;
    }
};

struct HttpResponse {
    int status = 0;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const {
        const QByteArray *value = findHeader(headers, name);
        return value ? *value : QByteArray();
    }
    // The body as JSON; a null document when it is not JSON.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// A failed request: a reply outside 200-299 (status and body kept), a
// connection failure, one of the two time-outs, or a reply body over the
// request's `maxResponseBytes`.
class HttpError : public std::runtime_error {
public:
    enum class Kind { status, connection, connectTimeout, receiveTimeout, tooLarge };

    HttpError(Kind kind, QString message, int status = 0, QByteArray body = {}, QUrl url = {})
        : std::runtime_error(message.toStdString()),
          m_kind(kind), m_message(std::move(message)), m_status(status), m_body(std::move(body)),
          m_url(std::move(url)) {}

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    int status() const { return m_status; }  // 0 when no reply arrived
    bool hasResponse() const { return m_kind == Kind::status; }
    // As a service's failure: its kind, no sentence for the user, the message for the log.
    Failure asFailure() const {
        FailureKind kind = FailureKind::network;
        switch (m_kind) {
        case Kind::connection: break;
        case Kind::connectTimeout:
        case Kind::receiveTimeout: kind = FailureKind::timeout; break;
        case Kind::tooLarge: kind = FailureKind::invalidReply; break;
        case Kind::status:
            kind = m_status == 401 || m_status == 403 ? FailureKind::auth
                   : m_status == 429                  ? FailureKind::rateLimited
                   : m_status >= 500                  ? FailureKind::unavailable
                                                      : FailureKind::rejected;
            break;
        }
        return Failure{kind, QString(), m_message};
    }
    const QByteArray &body() const { return m_body; }
    const QUrl &url() const { return m_url; }

private:
    Kind m_kind;
    QString m_message;
    int m_status;
    QByteArray m_body;
    QUrl m_url;
};

// Address of a request for log lines: scheme, host, port and path only, so
// that query parameters (which may carry codes or keys) never reach a log.
inline QString loggableAddress(const QUrl &url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace corvanell
