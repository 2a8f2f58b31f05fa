#pragma once

#include "core/auth/oauth_credentials.h"
#include "core/auth/oauth_provider_config.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class MessageBar;
class OAuthCredentialsNotifier;

// How a granted scope shows: a scope address ("https://…/auth/calendar")
// by its last part ("calendar"); anything else whole.
QString oauthScopeLabel(const QString &scope);
// The configuration a re-authorisation of "google" or "microsoft" runs with;
// none without that provider's client id. Microsoft without a tenant
// authorises against "common".
std::optional<OAuthProviderConfig> oauthConfigFor(const QString &providerId, const OAuthCredentials &credentials);

// The OAuth diagnostics card: which integration apps are configured, the
// scopes each stored access token grants, and a forced new authorisation.
// One loading flag serves both providers.
class OAuthDiagnosticsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool googleConfigured READ googleConfigured NOTIFY credentialsChanged)
    Q_PROPERTY(bool microsoftConfigured READ microsoftConfigured NOTIFY credentialsChanged)
    // The granted scopes as they show (`oauthScopeLabel`), in the token's
    // order; null when no token (or no readable one) is stored.
    Q_PROPERTY(QVariant googleScopes READ googleScopes NOTIFY scopesChanged)
    Q_PROPERTY(QVariant microsoftScopes READ microsoftScopes NOTIFY scopesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY scopesChanged)
public:
    explicit OAuthDiagnosticsModel(QObject *parent = nullptr);
    explicit OAuthDiagnosticsModel(Container &container, QObject *parent = nullptr);
    ~OAuthDiagnosticsModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool googleConfigured() const;
    bool microsoftConfigured() const;
    QVariant googleScopes() const { return scopesValue(m_google); }
    QVariant microsoftScopes() const { return scopesValue(m_microsoft); }
    bool loading() const { return m_loading; }

    // Reads both providers' scopes, Google first; then turns loading off.
    Q_INVOKABLE void loadScopes();
    QCoro::Task<> loadScopesTask();
    // A new authorisation in the browser for "google" or "microsoft", then
    // the scopes read again.
    Q_INVOKABLE void forceReauth(const QString &providerId);
    QCoro::Task<> forceReauthTask(QString providerId);

Q_SIGNALS:
    void credentialsChanged();
    void scopesChanged();

private:
    void attach(Container &container);
    void holdCredentials();
    static QVariant scopesValue(const std::optional<QStringList> &scopes);

    QPointer<Container> m_container;
    std::shared_ptr<OAuthCredentialsNotifier> m_credentials;
    std::shared_ptr<MessageBar> m_messages;
    std::optional<QStringList> m_google;
    std::optional<QStringList> m_microsoft;
    bool m_loading = true;
    quint64 m_generation = 0;
};

} // namespace corvanell
