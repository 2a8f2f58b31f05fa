#pragma once

#include <QString>
#include <QStringList>

namespace corvanell {

// One OAuth provider as the token service needs it.
struct OAuthProviderConfig {
    QString displayName;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    QString clientId;
    QString clientSecret;  // empty when there is none
    QStringList scopes;
};

// Google's installed-app flow. The endpoints' host can be moved with the
// environment variable GOOGLE_OAUTH_BASE_URL (tests).
OAuthProviderConfig googleOAuthConfig(const QString &clientId, const QString &clientSecret);
// The Microsoft identity platform (v2.0) under `tenant` ("common" when
// unset); never a secret. Host movable with MICROSOFT_LOGIN_BASE_URL.
OAuthProviderConfig microsoftOAuthConfig(const QString &clientId, const QString &tenant);

} // namespace corvanell
