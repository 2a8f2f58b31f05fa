/*
 * Assembles the endpoints and scopes of the two OAuth providers from client settings and optional
 * environment overrides. The environment is read on each call, so a changed variable affects
 * configurations built later, not those already handed out.
 */
#include "core/auth/oauth_provider_config.h"

#include <QUrl>

namespace corvanell {

namespace {
// An unset and an empty variable both give the fallback. Trailing slashes are dropped because
// callers append paths that start with one: "host//" becomes "host", and "/token" then gives
// "host/token".
QString baseFromEnvironment(const char *name, const char *fallback) {
    QString base = qEnvironmentVariable(name);
    if (base.isEmpty()) base = QString::fromLatin1(fallback);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}
} // namespace

OAuthProviderConfig googleOAuthConfig(const QString &clientId, const QString &clientSecret) {
    const QString override = qEnvironmentVariable("GOOGLE_OAUTH_BASE_URL");
    const QString authBase = override.isEmpty() ? QStringLiteral("https://accounts.google.com")
                                                : baseFromEnvironment("GOOGLE_OAUTH_BASE_URL", "");
    // Google serves authorization and tokens from different hosts, but an override replaces both,
    // so one test server can play the two roles.
    const QString tokenBase = override.isEmpty() ? QStringLiteral("https://oauth2.googleapis.com") : authBase;
    const QString scopePrefix = QStringLiteral("https://www.googleapis.com/auth/");
    return OAuthProviderConfig{
        QStringLiteral("Google"),
        authBase + QStringLiteral("/o/oauth2/v2/auth"),
        tokenBase + QStringLiteral("/token"),
        clientId,
        clientSecret,
        {scopePrefix + QStringLiteral("gmail.modify"), scopePrefix + QStringLiteral("calendar"),
         scopePrefix + QStringLiteral("drive.readonly")},
    };
}

OAuthProviderConfig microsoftOAuthConfig(const QString &clientId, const QString &tenant) {
    const QString base = baseFromEnvironment("MICROSOFT_LOGIN_BASE_URL", "https://login.microsoftonline.com");
    // Encoding keeps the tenant within one path segment: "a/b" becomes "a%2Fb" and cannot add a
    // path level.
    const QString segment = QString::fromLatin1(
        QUrl::toPercentEncoding(tenant.isEmpty() ? QStringLiteral("common") : tenant));
    // The empty client secret marks a public client. The offline_access scope is what makes
    // Microsoft issue a refresh token.
    return OAuthProviderConfig{
        QStringLiteral("Microsoft"),
        base + QLatin1Char('/') + segment + QStringLiteral("/oauth2/v2.0/authorize"),
        base + QLatin1Char('/') + segment + QStringLiteral("/oauth2/v2.0/token"),
        clientId,
        QString(),
        {QStringLiteral("offline_access"), QStringLiteral("Mail.ReadWrite"), QStringLiteral("Mail.Send"),
         QStringLiteral("Calendars.ReadWrite"), QStringLiteral("Files.ReadWrite"),
         QStringLiteral("ChannelMessage.Send"), QStringLiteral("Channel.ReadBasic.All"),
         QStringLiteral("Notes.ReadWrite"), QStringLiteral("Tasks.ReadWrite")},
    };
}

} // namespace corvanell
