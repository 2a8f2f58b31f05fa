/*
 * Shows which OAuth providers have credentials and what their stored tokens grant, and starts a
 * forced new authorisation. Two paths feed the card: the held credentials answer the configured
 * flags directly, while the scopes are read by a coroutine into two cached lists. A generation
 * counter decides which read may store its result: each read, and a re-authorisation that goes
 * ahead, raises it and so turns earlier reads stale. A re-authorisation switches loading on and
 * leaves it to the read that follows to switch it off.
 */
#include "features/settings/viewmodels/oauth_diagnostics_model.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/settings/settings_log.h"

#include <QQmlEngine>

namespace corvanell {

namespace {
const AppLogger oauthDiagnosticsModelLog(lcSettings, "OAuthDiagnostics");

// The scopes of one provider's stored token; none when it cannot be read.
QCoro::Task<std::optional<QStringList>> storedScopes(std::shared_ptr<OAuthTokenService> tokens, QString providerId) {
    try {
        // The await stays inside the try so that a failure during the read is caught here and one
        // provider's bad token does not stop the other's read.
        co_return co_await tokens->getStoredScopes(providerId);
    } catch (...) {  // an unreadable token shows as none
        oauthDiagnosticsModelLog.warning(QString::fromUtf8("Could not read the %1 token: ").arg(providerId) + currentExceptionText());
    }
    co_return std::nullopt;
}
} // namespace

QString oauthScopeLabel(const QString &scope) {
    if (!scope.startsWith(QLatin1String("https://"))) return scope;
    // The prefix already holds slashes, so lastIndexOf cannot return -1 here.
    return scope.mid(scope.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<OAuthProviderConfig> oauthConfigFor(const QString &providerId, const OAuthCredentials &credentials) {
    if (providerId == QLatin1String("microsoft") && credentials.hasMicrosoft()) {
        // An unset tenant and an empty one are treated alike.
        const QString tenant = credentials.microsoftTenant.value_or(QString());
        return microsoftOAuthConfig(*credentials.microsoftClientId,
                                    tenant.isEmpty() ? QStringLiteral("common") : tenant);
    }
    if (providerId == QLatin1String("google") && credentials.hasGoogle())
        return googleOAuthConfig(*credentials.googleClientId, credentials.googleClientSecret.value_or(QString()));
    // Also the answer for a provider id other than the two above.
    return std::nullopt;
}

OAuthDiagnosticsModel::OAuthDiagnosticsModel(QObject *parent) : QObject(parent) {}

OAuthDiagnosticsModel::OAuthDiagnosticsModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

OAuthDiagnosticsModel::~OAuthDiagnosticsModel() = default;

void OAuthDiagnosticsModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void OAuthDiagnosticsModel::attach(Container &container) {
    m_container = &container;
    m_messages = container.hold(messageBarProvider);
    // Another user's sign-in brings that user's credentials and tokens.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (!m_container || m_container->isDisposed()) return;
        // The two are handled apart: new credentials change only the configured flags, while a new
        // token service calls for reading the scopes again.
        if (provider == &oauthCredentialsProvider) holdCredentials();
        else if (provider == &oauthTokenServiceProvider) loadScopes();
    });
    holdCredentials();
    loadScopes();
}

void OAuthDiagnosticsModel::holdCredentials() {
    if (m_credentials) disconnect(m_credentials.get(), nullptr, this, nullptr);
    m_credentials = m_container->hold(oauthCredentialsProvider);
    connect(m_credentials.get(), &OAuthCredentialsNotifier::changed, this, &OAuthDiagnosticsModel::credentialsChanged);
    Q_EMIT credentialsChanged();
}

bool OAuthDiagnosticsModel::googleConfigured() const {
    return m_credentials && m_credentials->credentials().hasGoogle();
}

bool OAuthDiagnosticsModel::microsoftConfigured() const {
    return m_credentials && m_credentials->credentials().hasMicrosoft();
}

// No token gives a null value, while a token without scopes gives an empty list, so QML can tell
// them apart.
QVariant OAuthDiagnosticsModel::scopesValue(const std::optional<QStringList> &scopes) {
    if (!scopes) return {};
    QStringList labels;
    for (const QString &scope : *scopes) labels << oauthScopeLabel(scope);
    return labels;
}

void OAuthDiagnosticsModel::loadScopes() { detach(loadScopesTask(), "OAuthDiagnostics"); }

QCoro::Task<> OAuthDiagnosticsModel::loadScopesTask() {
    if (!m_container || m_container->isDisposed()) co_return;
    QPointer self = this;
    // If read 5 is waiting when another starts, the counter becomes 6 and read 5 drops its result
    // at the check below.
    const quint64 generation = ++m_generation;
    auto tokens = m_container->hold(oauthTokenServiceProvider);
    const std::optional<QStringList> google = co_await storedScopes(tokens, QStringLiteral("google"));
    const std::optional<QStringList> microsoft = co_await storedScopes(tokens, QStringLiteral("microsoft"));
    // A newer read (a user switch, another re-authorisation) has the say.
    if (!self || generation != m_generation) co_return;
    // Both lists are stored together under one signal, so the card does not show one provider's
    // new scopes beside the other's old ones.
    m_google = google;
    m_microsoft = microsoft;
    m_loading = false;
    Q_EMIT scopesChanged();
}

void OAuthDiagnosticsModel::forceReauth(const QString &providerId) {
    detach(forceReauthTask(providerId), "OAuthDiagnostics");
}

QCoro::Task<> OAuthDiagnosticsModel::forceReauthTask(QString providerId) {
    if (!m_container || m_container->isDisposed() || !m_credentials) co_return;
    QPointer self = this;
    auto messages = m_messages;
    // Checked before loading is touched, so an unconfigured provider only yields a message and
    // leaves the shown scopes alone.
    const std::optional<OAuthProviderConfig> config = oauthConfigFor(providerId, m_credentials->credentials());
    if (!config) {
        messages->show(QStringLiteral("No credentials configured for %1.").arg(providerId));
        co_return;
    }
    auto tokens = m_container->hold(oauthTokenServiceProvider);
    ++m_generation;  // a read still running must not end the loading state
    m_loading = true;
    Q_EMIT scopesChanged();
    const bool ok = co_await tokens->forceReauthorize(providerId, *config);
    if (!self) co_return;
    messages->show(ok ? QStringLiteral("Re-authorized %1. Scopes refreshed.").arg(providerId)
                      : QStringLiteral("Re-authorization failed. Check the browser popup."));
    // Runs after a refused authorisation too: this read is what ends the loading state.
    co_await loadScopesTask();
}

} // namespace corvanell
