/*
 * Keeps what the request handlers share: a clock whose stamps never repeat, one way of running
 * bound SQL, and the check that turns a bearer token into claims. requireUser goes from header to
 * token check to a lookup through exec, and reports a refusal by filling `failure` and returning
 * nullopt. The last issued stamp is the only state that changes here.
 */
#include "localbackend/backend_context.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace corvanell::localbackend {

QString BackendContext::timestamp() {
    const QDateTime t = now();
    qint64 micros = t.toMSecsSinceEpoch() * 1000;
    // Two calls within one millisecond, or a clock set back, would give equal or falling stamps,
    // so the last one is bumped by a microsecond: ...123000 is followed by ...123001.
    if (micros <= m_lastMicros) micros = m_lastMicros + 1;
    m_lastMicros = micros;
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(micros / 1000000, Qt::UTC);
    return whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral(".%1+00:00").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

bool BackendContext::exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error) const {
    // The false argument means a closed connection is not opened here. Assigning a new query also
    // discards whatever result the caller's object still held.
    query = QSqlQuery(QSqlDatabase::database(connectionName, false));
    if (!query.prepare(sql)) {
        if (error) *error = query.lastError().text();
        return false;
    }
    for (const QVariant &v : values) query.addBindValue(v);
    if (!query.exec()) {
        if (error) *error = query.lastError().text();
        return false;
    }
    return true;
}

std::optional<QJsonObject> BackendContext::requireUser(const HttpRequest &request, HttpResponse *failure) const {
    const QByteArray token = request.bearerToken();
    if (token.isEmpty()) {
        *failure = HttpResponse::error(401, QStringLiteral("no_authorization"),
                                       QStringLiteral("This endpoint requires a Bearer token"));
        return std::nullopt;
    }
    const JwtCodec::Verified v = jwt.verify(token, nowSecs());
    if (!v.ok()) {
        *failure = HttpResponse::error(401, QStringLiteral("bad_jwt"), v.message());
        return std::nullopt;
    }
    // A token can verify and still not stand for a user, so the role must match and `sub` must be
    // filled before it is used as an id.
    if (v.claims.value("role").toString() != QLatin1String("authenticated") ||
        v.claims.value("sub").toString().isEmpty()) {
        *failure = HttpResponse::error(401, QStringLiteral("bad_jwt"),
                                       QStringLiteral("This endpoint requires a signed-in user's access token"));
        return std::nullopt;
    }
    // A token outlives its user: a deleted user's token opens nothing.
    QSqlQuery q;
    if (!exec(q, QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {v.claims.value("sub").toString()}) || !q.next()) {
        *failure = HttpResponse::error(403, QStringLiteral("user_not_found"),
                                       QStringLiteral("User from sub claim in JWT does not exist"));
        return std::nullopt;
    }
    return v.claims;
}

HttpResponse storeFailure() {
    return HttpResponse::error(500, QStringLiteral("internal_error"),
                               QStringLiteral("The local backend could not run the statement"));
}

} // namespace corvanell::localbackend
