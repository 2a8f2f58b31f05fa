#pragma once

#include "localbackend/backend_context.h"
#include "localbackend/http_message.h"

#include <QJsonObject>
#include <QUrl>
#include <optional>

namespace corvanell::localbackend {

// The authentication endpoints under /auth/v1: sign-up, the token grants
// (password, refresh_token, pkce), recovery, one-time link verification,
// the current user, logout and the local sign-in page that stands in for
// the social identity providers.
class AuthApi {
public:
    explicit AuthApi(BackendContext &context);

    // `route` is the path below /auth/v1, e.g. "/signup".
    HttpResponse handle(const HttpRequest &request, const QString &route);
    // GET and POST /auth/v1/authorize: reached by the browser, without an API key.
    HttpResponse authorize(const HttpRequest &request);

    // Where links and sign-in redirects may lead: the app's own scheme or a
    // loopback http address.
    static bool isAllowedRedirect(const QUrl &url);
    static const QString defaultRedirect;

private:
    struct User {
        QString id;
        QString email;
        QString passwordHash;
        QJsonObject metadata;
        QString emailConfirmedAt;
        QString createdAt;
        QString updatedAt;
        QString lastSignInAt;
    };

    HttpResponse signup(const HttpRequest &request);
    HttpResponse token(const HttpRequest &request);
    HttpResponse passwordGrant(const QJsonObject &body);
    HttpResponse refreshGrant(const QJsonObject &body);
    HttpResponse pkceGrant(const QJsonObject &body);
    HttpResponse recover(const HttpRequest &request);
    HttpResponse verify(const HttpRequest &request);
    HttpResponse getUser(const HttpRequest &request);
    HttpResponse putUser(const HttpRequest &request);
    HttpResponse logout(const HttpRequest &request);
    HttpResponse signInPage(int status, const QString &provider, const QString &redirectTo, const QString &challenge,
                            const QString &method, const QString &error) const;

    std::optional<User> userByEmail(const QString &email) const;
    std::optional<User> userById(const QString &id) const;
    std::optional<User> checkCredentials(const QString &email, const QString &password) const;
    QJsonObject userJson(const User &user) const;
    // A new access and refresh token for the user; `sessionId` continues a
    // session (refresh) or is empty for a new one.
    HttpResponse session(const User &user, QString sessionId, const QString &method);
    void issueLink(const User &user, const QString &type, const QString &redirectTo);

    static std::optional<QJsonObject> jsonBody(const HttpRequest &request, HttpResponse *failure);
    static QString normalisedEmail(const QString &email);
    static bool isValidEmail(const QString &email);
    static std::optional<HttpResponse> passwordProblem(const QString &password);

    BackendContext &m_ctx;
};

} // namespace corvanell::localbackend
