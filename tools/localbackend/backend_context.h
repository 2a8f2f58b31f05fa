#pragma once

#include "localbackend/http_message.h"
#include "localbackend/jwt_codec.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariantList>
#include <functional>
#include <optional>

namespace corvanell::localbackend {

// What the auth and table handlers share: the database connection, the
// token codec, the clock, the settings and the output channels.
class BackendContext {
public:
    QString connectionName;
    JwtCodec jwt{QByteArray()};
    std::function<QDateTime()> clock;
    int tokenTtlSecs = 3600;
    int passwordIterations = 100000;
    QString baseUrl;  // "http://127.0.0.1:<port>"
    std::function<void(const QString &link, const QString &type, const QString &email)> link;

    QDateTime now() const { return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc(); }
    qint64 nowSecs() const { return now().toSecsSinceEpoch(); }
    // An ISO-8601 UTC time with microseconds; strictly increasing across
    // calls, so rows written one after the other keep their order.
    QString timestamp();

    // Runs one statement with bound values. Returns false (and fills
    // `error` when given) on failure.
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error = nullptr) const;

    // The claims of a valid user access token in the Authorization header,
    // or a 401 answer in `failure`.
    std::optional<QJsonObject> requireUser(const HttpRequest &request, HttpResponse *failure) const;

private:
    qint64 m_lastMicros = 0;
};

// The answer when a statement of the backend's own database failed.
HttpResponse storeFailure();

} // namespace corvanell::localbackend
