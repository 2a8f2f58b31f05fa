/*
 * Serves the account endpoints of a local backend: sign-up, token grants, recovery, link
 * verification, user data, logout and a browser sign-in page. Requests reach handle, or authorize
 * for the page; input is checked first, then SQL tables reached through the shared BackendContext
 * are read and changed. Each successful sign-in or refresh ends in session, which stores a refresh
 * token and signs an access token. Links, authorization codes and refresh tokens are stored as
 * digests and work once: a row is read, checked, then marked used before a session is made. The
 * browser flow takes two calls, authorize to issue a code and the pkce grant to redeem it.
 */
#include "localbackend/auth_api.h"

#include "localbackend/password_hasher.h"
#include "localbackend/secret_tokens.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QUuid>

namespace corvanell::localbackend {

// Stands in for a missing redirect in authorize and for a missing or refused one in issueLink. It
// has to pass isAllowedRedirect itself, because authorize substitutes it before running that
// check.
const QString AuthApi::defaultRedirect = QStringLiteral("corvanell://auth-callback");

namespace {

// Added to the current time when a link is stored. A link issued at second 1000 gets expires_at
// 87400; verify refuses it once expires_at <= now, so second 87399 still works and 87400 does not.
constexpr qint64 linkLifetimeSecs = 24 * 3600;
// Gives the browser 300 seconds to hand its code back to the pkce grant, with the same boundary
// rule as links: the expiry second itself is already too late.
constexpr qint64 authCodeLifetimeSecs = 5 * 60;

// Types that verify accepts in a request. Passing this list is only the first gate, since the type
// must also agree with the one stored beside the token; issueLink is called here with signup and
// recovery only.
const QStringList verifyTypes{"signup", "magiclink", "recovery", "invite", "email_change", "email"};

// One answer covers a missing field, an unknown address and a wrong password, so the caller cannot
// tell which of them it was.
HttpResponse invalidCredentials() {
    return HttpResponse::error(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
}

// Shared by every refusal after verify has accepted the shape of the request: unknown token, wrong
// type, already used, expired, failed query or vanished user all look alike.
HttpResponse linkExpired() {
    return HttpResponse::error(403, QStringLiteral("otp_expired"), QStringLiteral("Email link is invalid or has expired"));
}

// Used where a database write fails and the request cannot go on.
HttpResponse internalError() {
    return HttpResponse::error(500, QStringLiteral("unexpected_failure"), QStringLiteral("The local backend could not store the change"));
}

// Escapes double quotes as well as angle brackets and ampersands, which the sign-in page depends
// on because it puts values inside double-quoted attributes.
QString htmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

// Text that is not a JSON object, including an empty column, yields an empty object instead of an
// error, so a user row with unreadable metadata still loads.
QJsonObject parseObject(const QString &text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Writes the form that parseObject reads back, for the user_metadata column.
QString compact(const QJsonObject &object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

AuthApi::AuthApi(BackendContext &context) : m_ctx(context) {}

// Decides where links and authorization codes may be sent. The custom scheme passes with whatever
// host and path it has; otherwise only plain http to a loopback host passes, on whichever port,
// and https is refused.
bool AuthApi::isAllowedRedirect(const QUrl &url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("corvanell")) return true;
    if (scheme != QLatin1String("http")) return false;
    // Text before an @ in the authority can make an address look as if it led to another host, so
    // such addresses are refused even when the real host is loopback.
    if (!url.userInfo().isEmpty()) return false;
    const QString host = url.host().toLower();
    // QUrl::host gives an IPv6 address without its square brackets, hence the bare form here.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// Must be applied both when an address is stored and when it is looked up, because the SQL
// comparison uses the plain text: signup stores the trimmed lower-case form and userByEmail
// repeats the step on its argument.
QString AuthApi::normalisedEmail(const QString &email) { return email.trimmed().toLower(); }

bool AuthApi::isValidEmail(const QString &email) {
    // No white space and no control characters (an escape sequence in an
    // address would otherwise reach the developer's terminal).
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[^\s@\p{Cc}]+@[^\s@.\p{Cc}]+(\.[^\s@.\p{Cc}]+)+$)"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// Returns the ready error response for an unacceptable password and nullopt for an acceptable one,
// so callers return the value when it is set. signup and putUser use it; signing in does not.
std::optional<HttpResponse> AuthApi::passwordProblem(const QString &password) {
    if (password.size() < 6)
        return HttpResponse::error(422, QStringLiteral("weak_password"),
                                   QStringLiteral("Password should be at least 6 characters."));
    // The minimum counts QString units but this maximum counts UTF-8 bytes: 400 characters of
    // three bytes each make 1200 bytes and are refused, though 400 is far below 1024.
    if (password.toUtf8().size() > 1024)
        return HttpResponse::error(422, QStringLiteral("weak_password"),
                                   QStringLiteral("Password cannot be longer than 1024 bytes."));
    return std::nullopt;
}

// Writes to failure only when it returns nullopt, so callers must test the result before using
// either. Valid JSON that is not an object, such as an array, counts as a failure too.
std::optional<QJsonObject> AuthApi::jsonBody(const HttpRequest &request, HttpResponse *failure) {
    // A blank body becomes an empty object, so the endpoint goes on to report the field it misses,
    // or, like putUser, treats it as no changes.
    if (request.body.trimmed().isEmpty()) return QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *failure = HttpResponse::error(400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"));
        return std::nullopt;
    }
    return doc.object();
}

// Route and method must both match exactly; a known route with the wrong method falls through to
// the 404. The browser page is not in this table, so authorize has to be called directly.
HttpResponse AuthApi::handle(const HttpRequest &request, const QString &route) {
    const QByteArray &m = request.method;
    if (route == QLatin1String("/signup") && m == "POST") return signup(request);
    if (route == QLatin1String("/token") && m == "POST") return token(request);
    if (route == QLatin1String("/recover") && m == "POST") return recover(request);
    if (route == QLatin1String("/verify") && m == "POST") return verify(request);
    if (route == QLatin1String("/user") && m == "GET") return getUser(request);
    if (route == QLatin1String("/user") && m == "PUT") return putUser(request);
    if (route == QLatin1String("/logout") && m == "POST") return logout(request);
    // These values describe what signup does: it is open, and it stores the address as confirmed
    // at once.
    if (route == QLatin1String("/settings") && m == "GET")
        return HttpResponse::json(200, QJsonObject{{"external", QJsonObject{{"email", true}}},
                                                   {"disable_signup", false},
                                                   {"mailer_autoconfirm", true}});
    return HttpResponse::error(404, QStringLiteral("not_found"), QStringLiteral("No such authentication endpoint"));
}

// ---- users ----

std::optional<AuthApi::User> AuthApi::userByEmail(const QString &email) const {
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("SELECT id FROM users WHERE email = ?"), {normalisedEmail(email)}) || !q.next())
        return std::nullopt;
    // Only the id is taken from this query, which leaves the mapping from columns to User in one
    // place, userById.
    return userById(q.value(0).toString());
}

// A failed query and an absent row both give nullopt, so callers cannot tell them apart.
std::optional<AuthApi::User> AuthApi::userById(const QString &id) const {
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("SELECT id, email, password_hash, user_metadata, email_confirmed_at, created_at, "
                                      "updated_at, last_sign_in_at FROM users WHERE id = ?"),
                    {id}) ||
        !q.next())
        return std::nullopt;
    // The fields are filled by position, so the column order in the SELECT, the indexes here and
    // the member order of User must change together.
    return User{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), parseObject(q.value(3).toString()),
                q.value(4).toString(), q.value(5).toString(), q.value(6).toString(), q.value(7).toString()};
}

// Serves both the password grant and the browser form. Returns nullopt for an unknown address and
// for a wrong password alike.
std::optional<AuthApi::User> AuthApi::checkCredentials(const QString &email, const QString &password) const {
    auto user = userByEmail(email);
    if (!user) {
        // Spend the same work as for a real account, so the answer's timing
        // does not tell which e-mail addresses exist.
        PasswordHasher::hash(password, m_ctx.passwordIterations);
        return std::nullopt;
    }
    if (!PasswordHasher::verify(password, user->passwordHash)) return std::nullopt;
    return user;
}

// Builds the user object sent to clients, leaving the password hash out. Empty timestamps are sent
// as JSON null: a user who has just signed up has last_sign_in_at null until session sets it.
QJsonObject AuthApi::userJson(const User &user) const {
    QJsonObject o{{"id", user.id},
                  {"aud", "authenticated"},
                  {"role", "authenticated"},
                  {"email", user.email},
                  {"email_confirmed_at", user.emailConfirmedAt.isEmpty() ? QJsonValue() : QJsonValue(user.emailConfirmedAt)},
                  {"confirmed_at", user.emailConfirmedAt.isEmpty() ? QJsonValue() : QJsonValue(user.emailConfirmedAt)},
                  {"last_sign_in_at", user.lastSignInAt.isEmpty() ? QJsonValue() : QJsonValue(user.lastSignInAt)},
                  {"created_at", user.createdAt},
                  {"updated_at", user.updatedAt},
                  {"user_metadata", user.metadata},
                  {"app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}}}};
    return o;
}

// An empty sessionId starts a new session; refreshGrant passes the old id, so all refresh tokens
// descended from one sign-in share it and logout can revoke them together. The method text ends up
// in the amr claim. Callers must have proved the user's identity before calling.
HttpResponse AuthApi::session(const User &user, QString sessionId, const QString &method) {
    const qint64 now = m_ctx.nowSecs();
    const QString stamp = m_ctx.timestamp();
    if (sessionId.isEmpty()) sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("UPDATE users SET last_sign_in_at = ? WHERE id = ?"), {stamp, user.id}))
        return internalError();
    // Only the digest goes into the table; the token itself leaves once, in the response. It is
    // stored before anything is returned, so a client never gets a refresh token that has no row.
    const QByteArray refresh = SecretTokens::randomToken(32);
    if (!m_ctx.exec(q, QStringLiteral("INSERT INTO refresh_tokens (token_digest, user_id, session_id, used, revoked, "
                                      "created_at) VALUES (?, ?, ?, 0, 0, ?)"),
                    {SecretTokens::digest(refresh), user.id, sessionId, stamp}))
        return internalError();

    // The passed user was loaded before the update above, so a copy carries the new sign-in time
    // into the response without a second read.
    User signedIn = user;
    signedIn.lastSignInAt = stamp;
    // Both expiry forms in the response come from one clock reading: with now at 1000 and a
    // lifetime of 3600, exp and expires_at are 4600 and expires_in is 3600.
    const qint64 exp = now + m_ctx.tokenTtlSecs;
    const QJsonObject claims{{"iss", m_ctx.baseUrl + QStringLiteral("/auth/v1")},
                             {"sub", user.id},
                             {"aud", "authenticated"},
                             {"exp", exp},
                             {"iat", now},
                             {"email", user.email},
                             {"role", "authenticated"},
                             {"aal", "aal1"},
                             {"amr", QJsonArray{QJsonObject{{"method", method}, {"timestamp", now}}}},
                             {"session_id", sessionId},
                             {"user_metadata", user.metadata},
                             {"app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}}}};
    return HttpResponse::json(200, QJsonObject{{"access_token", QString::fromLatin1(m_ctx.jwt.sign(claims))},
                                               {"token_type", "bearer"},
                                               {"expires_in", m_ctx.tokenTtlSecs},
                                               {"expires_at", exp},
                                               {"refresh_token", QString::fromLatin1(refresh)},
                                               {"user", userJson(signedIn)}});
}

// Stores a one-time token, then passes the finished link to the context's callback. If the row
// cannot be stored no link goes out, since verify would not find its token.
void AuthApi::issueLink(const User &user, const QString &type, const QString &redirectTo) {
    // 28 random bytes become 56 hex characters. The digest is taken over that hex text, not the
    // raw bytes, because verify digests the text it receives.
    const QByteArray hash = SecretTokens::randomBytes(28).toHex();
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("INSERT INTO one_time_tokens (token_digest, user_id, type, expires_at, used) "
                                      "VALUES (?, ?, ?, ?, 0)"),
                    {SecretTokens::digest(hash), user.id, type, m_ctx.nowSecs() + linkLifetimeSecs}))
        return;
    QUrl url(redirectTo);
    // A refused redirect is replaced by the default instead of failing the request, unlike
    // authorize, which shows an error page for it.
    if (redirectTo.isEmpty() || !isAllowedRedirect(url)) url = QUrl(defaultRedirect);
    // Starting from the URL's own query keeps its parameters: a redirect ending in ?x=1 becomes
    // ?x=1&token_hash=...&type=signup.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("token_hash"), QString::fromLatin1(hash));
    query.addQueryItem(QStringLiteral("type"), type);
    url.setQuery(query);
    // The callback may be unset, in which case the token stays stored but nothing is delivered.
    if (m_ctx.link) m_ctx.link(url.toString(QUrl::FullyEncoded), type, user.email);
}

// ---- endpoints ----

HttpResponse AuthApi::signup(const HttpRequest &request) {
    // The checks run from cheap to costly: shape of the input, then the lookup for an existing
    // account, and only then the password hash. The response holds the user but no tokens, so the
    // client signs in separately.
    HttpResponse failure;
    const auto body = jsonBody(request, &failure);
    if (!body) return failure;
    const QString email = normalisedEmail(body->value("email").toString());
    const QString password = body->value("password").toString();
    if (email.isEmpty())
        return HttpResponse::error(400, QStringLiteral("validation_failed"), QStringLiteral("Signup requires a valid email address"));
    if (!isValidEmail(email))
        return HttpResponse::error(400, QStringLiteral("validation_failed"),
                                   QStringLiteral("Unable to validate email address: invalid format"));
    if (auto problem = passwordProblem(password)) return *problem;
    const QJsonValue data = body->value("data");
    // Absent and null both count as no metadata, and toObject turns either into an empty object
    // below. Other non-object values are refused so they are not silently dropped.
    if (!data.isUndefined() && !data.isNull() && !data.isObject())
        return HttpResponse::error(400, QStringLiteral("validation_failed"), QStringLiteral("User data must be a JSON object"));
    if (userByEmail(email))
        return HttpResponse::error(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));

    const QString stamp = m_ctx.timestamp();
    // The three equal stamps are the confirmation, creation and update times; the last sign-in
    // stays empty because no session exists yet.
    User user{QUuid::createUuid().toString(QUuid::WithoutBraces),
              email,
              PasswordHasher::hash(password, m_ctx.passwordIterations),
              data.toObject(),
              stamp,
              stamp,
              stamp,
              QString()};
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("INSERT INTO users (id, email, password_hash, user_metadata, email_confirmed_at, "
                                      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {user.id, user.email, user.passwordHash, compact(user.metadata), stamp, stamp, stamp}))
        return internalError();
    issueLink(user, QStringLiteral("signup"), request.queryValue(QStringLiteral("redirect_to")));
    return HttpResponse::json(200, userJson(user));
}

HttpResponse AuthApi::token(const HttpRequest &request) {
    HttpResponse failure;
    const auto body = jsonBody(request, &failure);
    if (!body) return failure;
    // The grant type comes from the query string, while the credentials come from the JSON body.
    const QString grant = request.queryValue(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password")) return passwordGrant(*body);
    if (grant == QLatin1String("refresh_token")) return refreshGrant(*body);
    if (grant == QLatin1String("pkce")) return pkceGrant(*body);
    return HttpResponse::error(400, QStringLiteral("unsupported_grant_type"),
                               QStringLiteral("unsupported_grant_type: use password, refresh_token or pkce"));
}

HttpResponse AuthApi::passwordGrant(const QJsonObject &body) {
    const QString email = body.value("email").toString();
    const QString password = body.value("password").toString();
    // An empty field is turned away before any hashing. The address format is not checked here; a
    // malformed one simply matches no user.
    if (email.trimmed().isEmpty() || password.isEmpty()) return invalidCredentials();
    const auto user = checkCredentials(email, password);
    if (!user) return invalidCredentials();
    return session(*user, QString(), QStringLiteral("password"));
}

// Trades an unused, unrevoked refresh token for a new pair in the same session. Only the digest is
// compared, so the table never needs the token itself.
HttpResponse AuthApi::refreshGrant(const QJsonObject &body) {
    const QByteArray token = body.value("refresh_token").toString().toLatin1();
    if (token.isEmpty())
        return HttpResponse::error(400, QStringLiteral("refresh_token_not_found"),
                                   QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("SELECT user_id, session_id, used, revoked FROM refresh_tokens WHERE token_digest = ?"),
                    {SecretTokens::digest(token)}) ||
        !q.next())
        return HttpResponse::error(400, QStringLiteral("refresh_token_not_found"),
                                   QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    // These values are copied out because q is executed again further down, which discards the
    // current row.
    const QString userId = q.value(0).toString();
    const QString sessionId = q.value(1).toString();
    // Revocation is tested before use, so a token that is both revoked and used is reported as not
    // found, not as already used.
    if (q.value(3).toInt() != 0)
        return HttpResponse::error(400, QStringLiteral("refresh_token_not_found"),
                                   QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    if (q.value(2).toInt() != 0)
        return HttpResponse::error(400, QStringLiteral("refresh_token_already_used"),
                                   QStringLiteral("Invalid Refresh Token: Already Used"));
    const auto user = userById(userId);
    if (!user)
        return HttpResponse::error(400, QStringLiteral("refresh_token_not_found"),
                                   QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    // Rotation: the presented token is spent whatever happens next.
    if (!m_ctx.exec(q, QStringLiteral("UPDATE refresh_tokens SET used = 1 WHERE token_digest = ? AND used = 0"),
                    {SecretTokens::digest(token)}) ||
        q.numRowsAffected() != 1)
        return HttpResponse::error(400, QStringLiteral("refresh_token_already_used"),
                                   QStringLiteral("Invalid Refresh Token: Already Used"));
    // Keeping the session id lets a local logout reach this new token as well as the ones it
    // replaced.
    return session(*user, sessionId, QStringLiteral("token_refresh"));
}

// Redeems a code from authorize. The client proves that it began the flow by sending the verifier
// whose SHA-256 it gave earlier as the challenge.
HttpResponse AuthApi::pkceGrant(const QJsonObject &body) {
    const QByteArray code = body.value("auth_code").toString().toLatin1();
    const QByteArray verifier = body.value("code_verifier").toString().toLatin1();
    if (code.isEmpty() || verifier.isEmpty())
        return HttpResponse::error(400, QStringLiteral("validation_failed"),
                                   QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    QSqlQuery q;
    const QString digest = SecretTokens::digest(code);
    // The conditions short-circuit in order, so columns are read only after next has found a row.
    // A used or expired code gets the same answer as an unknown one.
    if (!m_ctx.exec(q, QStringLiteral("SELECT user_id, challenge, expires_at, used FROM auth_codes WHERE code_digest = ?"),
                    {digest}) ||
        !q.next() || q.value(3).toInt() != 0 || q.value(2).toLongLong() <= m_ctx.nowSecs())
        return HttpResponse::error(404, QStringLiteral("flow_state_not_found"),
                                   QStringLiteral("invalid flow state, no valid flow state found"));
    const QString userId = q.value(0).toString();
    const QByteArray challenge = q.value(1).toString().toLatin1();
    // The stored challenge is the base64url text the client sent, so the verifier is hashed and
    // encoded in the same way and the two texts are compared, with nothing decoded.
    const QByteArray computed = SecretTokens::base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    if (!SecretTokens::constantTimeEquals(computed, challenge))
        return HttpResponse::error(403, QStringLiteral("bad_code_verifier"),
                                   QStringLiteral("code challenge does not match previously saved code verifier"));
    // The condition used = 0 makes this update the deciding step. If two requests both read the
    // code as unused, the first changes one row and goes on; the second changes none and is
    // refused.
    if (!m_ctx.exec(q, QStringLiteral("UPDATE auth_codes SET used = 1 WHERE code_digest = ? AND used = 0"), {digest}) ||
        q.numRowsAffected() != 1)
        return HttpResponse::error(404, QStringLiteral("flow_state_not_found"),
                                   QStringLiteral("invalid flow state, no valid flow state found"));
    const auto user = userById(userId);
    if (!user)
        return HttpResponse::error(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
    return session(*user, QString(), QStringLiteral("oauth"));
}

HttpResponse AuthApi::recover(const HttpRequest &request) {
    HttpResponse failure;
    const auto body = jsonBody(request, &failure);
    if (!body) return failure;
    const QString email = normalisedEmail(body->value("email").toString());
    if (!isValidEmail(email))
        return HttpResponse::error(400, QStringLiteral("validation_failed"),
                                   QStringLiteral("Unable to validate email address: invalid format"));
    // An unknown address skips the link but gets the same empty 200 answer, so the response body
    // does not tell whether an account exists. Only a malformed address gives an error.
    if (const auto user = userByEmail(email))
        issueLink(*user, QStringLiteral("recovery"), request.queryValue(QStringLiteral("redirect_to")));
    return HttpResponse::json(200, QJsonObject());
}

// Turns the token from a link into a session. The type is checked before the token is marked used,
// so asking with the wrong type leaves the link usable.
HttpResponse AuthApi::verify(const HttpRequest &request) {
    HttpResponse failure;
    const auto body = jsonBody(request, &failure);
    if (!body) return failure;
    const QString type = body->value("type").toString();
    const QByteArray hash = body->value("token_hash").toString().toLatin1();
    if (!verifyTypes.contains(type))
        return HttpResponse::error(400, QStringLiteral("validation_failed"), QStringLiteral("Verify requires a verification type"));
    if (hash.isEmpty())
        return HttpResponse::error(400, QStringLiteral("validation_failed"), QStringLiteral("Verify requires a token_hash"));
    const QString digest = SecretTokens::digest(hash);
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("SELECT user_id, type, expires_at, used FROM one_time_tokens WHERE token_digest = ?"),
                    {digest}) ||
        !q.next())
        return linkExpired();
    const QString userId = q.value(0).toString();
    const QString storedType = q.value(1).toString();
    // The request type email is a wider name that also accepts stored signup and magiclink tokens.
    // With a stored signup token, email and signup match; with a stored recovery token, email does
    // not.
    const bool typeMatches = storedType == type ||
                             (type == QLatin1String("email") &&
                              (storedType == QLatin1String("signup") || storedType == QLatin1String("magiclink")));
    if (!typeMatches || q.value(3).toInt() != 0 || q.value(2).toLongLong() <= m_ctx.nowSecs()) return linkExpired();
    // Claims the token in the same way as a PKCE code: only the request that changes exactly one
    // row may continue.
    if (!m_ctx.exec(q, QStringLiteral("UPDATE one_time_tokens SET used = 1 WHERE token_digest = ? AND used = 0"), {digest}) ||
        q.numRowsAffected() != 1)
        return linkExpired();
    auto user = userById(userId);
    if (!user) return linkExpired();
    // Accounts made by signup are already confirmed, so this applies to rows without a
    // confirmation time. The copy in memory is set too, so that the session response shows it.
    if (user->emailConfirmedAt.isEmpty()) {
        const QString stamp = m_ctx.timestamp();
        m_ctx.exec(q, QStringLiteral("UPDATE users SET email_confirmed_at = ? WHERE id = ?"), {stamp, user->id});
        user->emailConfirmedAt = stamp;
    }
    return session(*user, QString(), QStringLiteral("otp"));
}

HttpResponse AuthApi::getUser(const HttpRequest &request) {
    HttpResponse failure;
    const auto claims = m_ctx.requireUser(request, &failure);
    if (!claims) return failure;
    // The token only names the user; the data is read from the database, so metadata changed after
    // the token was signed appears here, and a user whose row is gone gets 403.
    const auto user = userById(claims->value("sub").toString());
    if (!user) return HttpResponse::error(403, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"));
    return HttpResponse::json(200, userJson(*user));
}

// Changes the password, the metadata or both. Everything is checked and prepared in memory first
// and one UPDATE writes it, so a refused password also leaves the metadata unchanged.
HttpResponse AuthApi::putUser(const HttpRequest &request) {
    HttpResponse failure;
    const auto claims = m_ctx.requireUser(request, &failure);
    if (!claims) return failure;
    const auto body = jsonBody(request, &failure);
    if (!body) return failure;
    auto user = userById(claims->value("sub").toString());
    if (!user) return HttpResponse::error(403, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"));

    // Sending the current address is allowed, even in other letter case or with outer spaces, so a
    // client may send back the whole user.
    if (body->contains("email") && normalisedEmail(body->value("email").toString()) != user->email)
        return HttpResponse::error(422, QStringLiteral("email_change_not_supported"),
                                   QStringLiteral("Changing the email address is not supported by the local backend"));
    const QJsonValue data = body->value("data");
    if (!data.isUndefined() && !data.isNull() && !data.isObject())
        return HttpResponse::error(400, QStringLiteral("validation_failed"), QStringLiteral("User data must be a JSON object"));
    // Starts as the current hash so that the single UPDATE below can always write the column,
    // whether or not a password was sent.
    QString newHash = user->passwordHash;
    // Presence of the key decides, not its value: a null or non-string password reads as an empty
    // string and is refused as too short.
    if (body->contains("password")) {
        const QString password = body->value("password").toString();
        if (auto problem = passwordProblem(password)) return *problem;
        if (PasswordHasher::verify(password, user->passwordHash))
            return HttpResponse::error(422, QStringLiteral("same_password"),
                                       QStringLiteral("New password should be different from the old password."));
        newHash = PasswordHasher::hash(password, m_ctx.passwordIterations);
    }
    const QJsonObject changes = data.toObject();
    // Merges at the top level only. Stored {a:1, b:2} with changes {b:null, c:3} becomes {a:1,
    // c:3}: null deletes a key, absent keys stay, and a nested object replaces the old one whole.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            user->metadata.remove(it.key());
        else
            user->metadata.insert(it.key(), it.value());
    }
    user->passwordHash = newHash;
    user->updatedAt = m_ctx.timestamp();
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("UPDATE users SET password_hash = ?, user_metadata = ?, updated_at = ? WHERE id = ?"),
                    {user->passwordHash, compact(user->metadata), user->updatedAt, user->id}))
        return internalError();
    return HttpResponse::json(200, userJson(*user));
}

// Marks refresh tokens as revoked, after which refreshGrant reports them as not found. The scope
// picks the rows: local is this session, others is every session of the user but this one, and
// global, also the default, is all of them.
HttpResponse AuthApi::logout(const HttpRequest &request) {
    HttpResponse failure;
    const auto claims = m_ctx.requireUser(request, &failure);
    if (!claims) return failure;
    const QString userId = claims->value("sub").toString();
    const QString sessionId = claims->value("session_id").toString();
    const QString scope = request.queryValue(QStringLiteral("scope"));
    QSqlQuery q;
    bool ok = false;
    if (scope == QLatin1String("local"))
        ok = m_ctx.exec(q, QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ? AND session_id = ?"),
                        {userId, sessionId});
    else if (scope == QLatin1String("others"))
        ok = m_ctx.exec(q, QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ? AND session_id <> ?"),
                        {userId, sessionId});
    else if (scope.isEmpty() || scope == QLatin1String("global"))
        ok = m_ctx.exec(q, QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ?"), {userId});
    else
        return HttpResponse::error(400, QStringLiteral("validation_failed"),
                                   QStringLiteral("Unsupported logout scope; use global, local or others"));
    // Only a failed statement is an error; matching no rows still answers 204, so logging out
    // twice succeeds.
    return ok ? HttpResponse::empty(204) : internalError();
}

// ---- the local sign-in page ----

HttpResponse AuthApi::signInPage(int status, const QString &provider, const QString &redirectTo, const QString &challenge,
                                 const QString &method, const QString &error) const {
    // The same form serves the first visit and a failed attempt, which adds the error line. The
    // hidden inputs carry the flow's parameters into the POST, because authorize then reads the
    // body and not the query string.
    const QString title = QStringLiteral("Sign in to the local backend (%1)").arg(htmlEscaped(provider));
    QString page = QStringLiteral(
                       "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                       "<style>body{font-family:sans-serif;max-width:24rem;margin:4rem auto}"
                       "label,input,button{display:block;width:100%;margin:.4rem 0}.error{color:#b00020}</style>"
                       "</head><body><h1>%1</h1>")
                       .arg(title);
    // Each piece has its placeholders filled before it is appended, so a percent sign in text
    // already on the page is not taken for a placeholder.
    if (!error.isEmpty()) page += QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>").arg(htmlEscaped(error));
    // The four values go through one arg call, which replaces all placeholders in a single pass.
    // With chained calls, a redirect containing %3 would have the challenge inserted into it.
    page += QStringLiteral(
                "<p>There is no %1 sign-in on this development backend. Sign in with the e-mail and password of "
                "an account you created on it.</p>"
                "<form method=\"post\" action=\"/auth/v1/authorize\">"
                "<input type=\"hidden\" name=\"provider\" value=\"%1\">"
                "<input type=\"hidden\" name=\"redirect_to\" value=\"%2\">"
                "<input type=\"hidden\" name=\"code_challenge\" value=\"%3\">"
                "<input type=\"hidden\" name=\"code_challenge_method\" value=\"%4\">"
                "<label for=\"email\">E-mail</label><input id=\"email\" name=\"email\" type=\"email\" required>"
                "<label for=\"password\">Password</label>"
                "<input id=\"password\" name=\"password\" type=\"password\" required>"
                "<button type=\"submit\">Sign in</button></form></body></html>")
                .arg(htmlEscaped(provider), htmlEscaped(redirectTo), htmlEscaped(challenge), htmlEscaped(method));
    return HttpResponse::html(status, page);
}

// GET shows the form and POST checks the credentials and redirects with a code. Both run the same
// parameter checks, since the hidden fields come back from the browser and may differ from those
// first sent.
HttpResponse AuthApi::authorize(const HttpRequest &request) {
    QList<QPair<QString, QString>> fields = request.query;
    const bool submit = request.method == "POST";
    if (submit) fields = parseUrlEncoded(request.body);
    else if (request.method != "GET")
        return HttpResponse::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("Use GET or POST"));
    // Returns the first match when a name is repeated, and an empty string when it is absent,
    // which the checks below treat as missing.
    auto field = [&fields](const char *name) {
        for (const auto &f : fields)
            if (f.first == QLatin1String(name)) return f.second;
        return QString();
    };
    const QString provider = field("provider");
    QString redirectTo = field("redirect_to");
    const QString challenge = field("code_challenge");
    const QString method = field("code_challenge_method");
    // Problems with the parameters are shown on a page here instead of being sent to the redirect
    // address, which may itself be the thing refused.
    auto problemPage = [](const QString &text) {
        return HttpResponse::html(400, QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                                                      "<title>Sign-in request refused</title></head><body>"
                                                      "<h1>Sign-in request refused</h1><p>%1</p></body></html>")
                                           .arg(text.toHtmlEscaped()));
    };
    static const QRegularExpression providerPattern(QStringLiteral("^[a-z0-9_-]{1,40}$"));
    if (!providerPattern.match(provider).hasMatch()) return problemPage(QStringLiteral("Unsupported provider."));
    if (redirectTo.isEmpty()) redirectTo = defaultRedirect;
    const QUrl target(redirectTo);
    if (!isAllowedRedirect(target))
        return problemPage(QStringLiteral("The redirect address is not allowed: only corvanell:// and loopback http "
                                          "addresses are."));
    // Required before the form is shown, because pkceGrant cannot redeem a code without a
    // challenge to compare.
    if (challenge.isEmpty()) return problemPage(QStringLiteral("A PKCE code_challenge is required."));
    // Letter case is ignored, so S256 and s256 both pass; the row stores the lower-case form
    // either way.
    if (method.compare(QLatin1String("s256"), Qt::CaseInsensitive) != 0)
        return problemPage(QStringLiteral("Only the S256 code_challenge_method is supported."));
    if (!submit) return signInPage(200, provider, redirectTo, challenge, method, QString());

    const auto user = checkCredentials(field("email"), field("password"));
    // The form returns with its parameters intact, so the user can try again without restarting
    // the flow in the app.
    if (!user) return signInPage(400, provider, redirectTo, challenge, method, QStringLiteral("Invalid login credentials"));
    const QByteArray code = SecretTokens::randomToken(32);
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("INSERT INTO auth_codes (code_digest, user_id, challenge, method, provider, "
                                      "expires_at, used) VALUES (?, ?, ?, ?, ?, ?, 0)"),
                    {SecretTokens::digest(code), user->id, challenge, QStringLiteral("s256"), provider,
                     m_ctx.nowSecs() + authCodeLifetimeSecs}))
        return internalError();
    // The code joins whatever query the checked redirect already had. Only its digest was stored,
    // so this redirect is the one place where the code itself is handed out.
    QUrl url = target;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("code"), QString::fromLatin1(code));
    url.setQuery(query);
    return HttpResponse::redirect(url.toString(QUrl::FullyEncoded).toUtf8());
}

} // namespace corvanell::localbackend
