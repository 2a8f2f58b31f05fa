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
    if (value.size() < 7 || value.left(7).toLower() != "bearer ") return {};
    return value.mid(7).trimmed();
}

HttpResponse HttpResponse::json(int status, const QJsonValue &value) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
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

QList<QPair<QString, QString>> parseUrlEncoded(const QByteArray &text) {
    QList<QPair<QString, QString>> out;
    for (const QByteArray &part : text.split('&')) {
        if (part.isEmpty()) continue;
        QByteArray piece = part;
        piece.replace('+', ' ');
        const qsizetype eq = piece.indexOf('=');
        const QByteArray name = eq < 0 ? piece : piece.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        out.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return out;
}

} // namespace corvanell::localbackend
