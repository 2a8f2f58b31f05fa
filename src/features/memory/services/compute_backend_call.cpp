/*
 * Helpers for building backend requests and reading their replies. An id is encoded before it
 * enters a path, a body is sent with its member order kept, and a reply becomes either a JSON
 * value or a failure text. The member readers treat absent and null alike and throw on any other
 * value that is not text, so callers need a catch around them.
 */
#include "features/memory/services/compute_backend_call.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <stdexcept>

namespace corvanell {

// For example, "a/b c" becomes "a%2Fb%20c", which stays a single segment.
QString computePathSegment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString computeFailureText(const HttpError &error) {
    if (error.hasResponse()) {
        const QString body = QString::fromUtf8(error.body()).trimmed();
        // A body of just "null" says nothing useful, so it counts as empty and the error's own
        // message is used.
        const QString detail = body.isEmpty() || body == u"null" ? error.message() : body;
        return QStringLiteral("HTTP %1: ").arg(error.status()) + detail;
    }
    if (!error.message().isEmpty()) return error.message();
    return QStringLiteral("The request failed without any detail");
}

QJsonValue computeReplyJson(const HttpResponse &response) {
    const QByteArray body = response.body.trimmed();
    if (body.isEmpty()) return QJsonValue(QJsonValue::Null);
    QJsonParseError error{};
    // Wrapped, so that a bare scalar ("null", "true") reads too.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size check catches what the wrapping lets through: "1,2" becomes the valid array [1,2]
    // but is not one JSON value.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw std::runtime_error("the reply is not JSON");
    return doc.array().at(0);
}

QCoro::Task<HttpOutcomeOf> postOrderedJson(HttpClient &http, QString path, OrderedJson body) {
    HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    // Serialised straight from OrderedJson, because a QJsonObject would sort the keys.
    request.body = toCompactText(body).toUtf8();
    request.setHeader("Content-Type", "application/json");
    co_return co_await http.fetch(std::move(request));
}

QString requiredText(const QJsonObject &json, const char *key, const QString &fallback) {
    const QJsonValue value = json.value(QLatin1String(key));
    // The fallback covers only absent or null members; an empty string is returned as it is.
    if (value.isUndefined() || value.isNull()) return fallback;
    if (!value.isString()) throw std::runtime_error(std::string("\"") + key + "\" is not text");
    return value.toString();
}

// Unlike requiredText, this lets the caller tell an absent member from an empty text.
std::optional<QString> optionalText(const QJsonObject &json, const char *key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw std::runtime_error(std::string("\"") + key + "\" is not text");
    return value.toString();
}

} // namespace corvanell
