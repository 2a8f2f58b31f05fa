#pragma once

#include "core/auth/oauth_provider_config.h"
#include "core/di/container.h"
#include "core/network/http_client.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Clock;
class OAuthRedirectListener;
class SecureStorageService;
class UrlOpener;

// The OAuth 2.0 authorization-code flow for a native app (loopback redirect,
// system browser, PKCE S256 and a random `state`), token storage in the
// secure store under "oauth.<p>.*", and refresh. `p` is "google" or "microsoft".
// The keys are the same for every user: an instance is retired when its
// container entry is dropped (a sign-out or user switch), and a retired one
// ends its flow and stores no token.
class OAuthTokenService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kFlowTimeout{120};

    OAuthTokenService(SecureStorageService &store, Clock &clock, UrlOpener &opener, QObject *parent = nullptr);
    ~OAuthTokenService() override;

    // True when the user granted access and the tokens were stored; false on
    // every failure. Never throws.
    QCoro::Task<bool> authorize(QString p, OAuthProviderConfig config);
    // A new authorisation whose tokens replace every stored one (a refresh
    // token or expiry the answer lacks is removed). The stored tokens are
    // left as they were unless it succeeds.
    QCoro::Task<bool> forceReauthorize(QString p, OAuthProviderConfig config);

    // Reads pass failures of the secure store on.
    QCoro::Task<std::optional<QString>> getAccessToken(QString p);
    QCoro::Task<std::optional<QString>> getRefreshToken(QString p);
    QCoro::Task<std::optional<QDateTime>> getExpiry(QString p);
    QCoro::Task<bool> hasValidToken(QString p);
    QCoro::Task<std::optional<QString>> getOrRefreshToken(QString p, OAuthProviderConfig config);
    QCoro::Task<bool> refreshAccessToken(QString p, OAuthProviderConfig config);
    QCoro::Task<> clearTokens(QString p);
    QCoro::Task<std::optional<QStringList>> getStoredScopes(QString p);

    // The scopes in a three-part token's payload ("scp", else "scope");
    // absent for opaque tokens.
    static std::optional<QStringList> scopesOfToken(const QString &token);

    // Ends a flow that waits for the browser (as cancelled) and refuses every
    // later authorisation and token write: the user it worked for is gone.
    void retire();
    bool retired() const { return m_retired; }

    // The port of the flow's listener while one runs (tests), else 0.
    quint16 listeningPort() const { return m_listeningPort; }

Q_SIGNALS:
    void listening(quint16 port);

private:
    // How an answer's tokens are stored: beside the stored ones (a refresh
    // token the answer lacks is kept), or in place of all of them.
    enum class TokenWrite { update, replace };

    QCoro::Task<bool> authorizeAndStore(QString p, OAuthProviderConfig config, TokenWrite write);
    QCoro::Task<bool> exchangeCode(QString p, OAuthProviderConfig config, QString code, QString redirectUri,
                                   QString verifier, TokenWrite write);
    // Posts the client's fields and `grant` as a form to the token endpoint
    // and stores the tokens it answers with; false (logged) when the endpoint
    // fails, throws when the answer is no JSON object or cannot be stored.
    QCoro::Task<bool> requestTokens(QString p, OAuthProviderConfig config, QList<QPair<QString, QString>> grant,
                                    TokenWrite write,
                                    const char *what);
    QCoro::Task<bool> storeTokens(QString p, QJsonObject body, TokenWrite write);

    SecureStorageService &m_store;
    Clock &m_clock;
    UrlOpener &m_opener;
    HttpClient m_http;
    quint16 m_listeningPort = 0;
    QPointer<OAuthRedirectListener> m_listener;  // the running flow's, if any
    bool m_retired = false;
};

extern const Provider<OAuthTokenService> oauthTokenServiceProvider;

} // namespace corvanell
