/*
 * Decides from the stored credentials whether a Microsoft backend can use the Graph service, and
 * builds its token source if so. The subscription to credential changes comes before the check for
 * a client id, so a demo backend is also replaced once an id is entered.
 */
#include "features/integrations/services/microsoft/graph_access.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_provider_config.h"
#include "core/auth/oauth_token_service.h"

#include <QPointer>

namespace corvanell {

namespace {

// Arguments by value: the frame owns what it uses while it waits.
QCoro::Task<std::optional<QString>> microsoftToken(std::shared_ptr<OAuthTokenService> tokens,
                                                   OAuthProviderConfig config) {
    co_return co_await tokens->getOrRefreshToken(QStringLiteral("microsoft"), std::move(config));
}

} // namespace

std::optional<GraphAccess> microsoftGraphAccess(Ref &ref, const ProviderBase &self) {
    OAuthCredentialsNotifier &credentials = ref.read(oauthCredentialsProvider);
    QPointer<Container> container = &ref.container();
    // The connection keeps this bare pointer, so `self` has to outlive it; onDispose below ends
    // the connection.
    const ProviderBase *provider = &self;
    const QMetaObject::Connection rebuild =
        QObject::connect(&credentials, &OAuthCredentialsNotifier::changed, container.data(), [container, provider] {
            if (container) container->invalidate(*provider);
        });
    ref.onDispose([rebuild] { QObject::disconnect(rebuild); });

    const OAuthCredentials c = credentials.credentials();
    if (!c.hasMicrosoft()) return std::nullopt;
    const QString tenant =
        c.microsoftTenant && !c.microsoftTenant->isEmpty() ? *c.microsoftTenant : QStringLiteral("common");
    const OAuthProviderConfig config = microsoftOAuthConfig(*c.microsoftClientId, tenant);
    std::shared_ptr<OAuthTokenService> tokens = ref.container().hold(oauthTokenServiceProvider);
    ref.read(oauthTokenServiceProvider);  // kept alive with the backend
    // A plain lambda that passes copies to a coroutine function. Were the lambda itself the
    // coroutine, its captures would live in the closure and could be gone when it resumes.
    GraphTokenSource source = [tokens, config] { return microsoftToken(tokens, config); };
    return GraphAccess{std::move(source), GraphSettings::fromEnvironment()};
}

} // namespace corvanell
