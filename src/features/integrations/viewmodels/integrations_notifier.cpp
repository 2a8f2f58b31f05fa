/*
 * Keeps the list of integrations with their connection status and switches them on and off. The
 * list is built from the registry's adapters merged with the statuses in the store. A toggle first
 * tries OAuth, falls back to the adapter's own connect when no provider or client id applies, and
 * then publishes, saves and audits in that order. Those steps happen only after the waits succeed,
 * so a failed sign-in or token removal leaves the status as it was.
 */
#include "features/integrations/viewmodels/integrations_notifier.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_provider_config.h"
#include "core/auth/oauth_token_service.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/integration_registry.h"
#include "features/workspace/services/audit_log_service.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

namespace corvanell {

namespace {

const AppLogger integrationsNotifierLog(lcIntegrations, "Integrations");

} // namespace

const Provider<IntegrationsNotifier> integrationsProvider{"integrations", perUser, [](Ref &ref) {
    Container &c = ref.container();
    ref.read(integrationRegistryProvider);
    ref.read(oauthTokenServiceProvider);
    ref.read(oauthCredentialsProvider);
    ref.read(auditLogServiceProvider);
    // The store and clock are plain pointers, so both must outlive the notifier; the other four
    // are handles obtained with hold.
    IntegrationsNotifier::Dependencies deps{
        &ref.read(jsonStoreProvider),
        &ref.read(clockProvider),
        c.hold(integrationRegistryProvider),
        c.hold(oauthTokenServiceProvider),
        c.hold(oauthCredentialsProvider),
        c.hold(auditLogServiceProvider),
    };
    auto notifier = std::make_unique<IntegrationsNotifier>(std::move(deps));
    IntegrationsNotifier *raw = notifier.get();
    // The raw pointer is taken before the unique_ptr is returned, as the callback needs to reach
    // the notifier once the container has dropped it.
    onEntryDropped(c, integrationsProvider, raw, [raw] { raw->retire(); });
    return notifier;
}};

IntegrationsNotifier::IntegrationsNotifier(Dependencies deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)) {
    // Runs after m_deps has been moved in, since build reads the store and the registry through
    // it.
    m_list = build();
}

IntegrationsNotifier::~IntegrationsNotifier() = default;

QList<Integration> IntegrationsNotifier::build() const {
    QHash<QString, IntegrationStatus> stored;
    if (const auto object = m_deps.store->loadObject(kStorageKey, [](const QJsonObject &o) { return o; })) {
        for (auto it = object->begin(); it != object->end(); ++it)
            stored.insert(it.key(), integrationStatusFromName(it.value().toString()));
    }
    QList<Integration> list;
    // The registry decides which rows exist and their order. An adapter without a stored status
    // starts as available, and a stored id without an adapter gets no row.
    for (const auto &a : m_deps.registry->adapters())
        list.append({a.id(), a.displayName(), a.description(), a.iconName(),
                     stored.value(a.id(), IntegrationStatus::available), a.requiredScopes(), a.category()});
    return list;
}

// Returns a copy, so a later publish does not change what the caller holds.
std::optional<Integration> IntegrationsNotifier::integration(const QString &id) const {
    for (const auto &i : m_list)
        if (i.id == id) return i;
    return std::nullopt;
}

int IntegrationsNotifier::connectedCount() const {
    return int(std::count_if(m_list.cbegin(), m_list.cend(), [](const Integration &i) { return i.isConnected(); }));
}

void IntegrationsNotifier::selectCategory(std::optional<QString> category) {
    // An empty category means no filter. Kept as it is, it would make filtered() look for
    // integrations whose category is the empty text.
    if (category && category->isEmpty()) category.reset();
    m_category = std::move(category);
    // A chip that is already selected is selected again: listeners hear it too.
    Q_EMIT categoryChanged();
}

QList<Integration> IntegrationsNotifier::filtered() const {
    if (!m_category) return m_list;
    QList<Integration> out;
    for (const auto &i : m_list)
        if (i.category == *m_category) out.append(i);
    return out;
}

// Several apps share one provider name, and the token calls use that name and not the app's id.
// With a valid Microsoft token already there, connecting "teams" after "outlook" needs no new
// authorization.
std::optional<QString> IntegrationsNotifier::oauthProviderOf(const QString &id) {
    static const QStringList microsoft{"outlook", "onedrive", "teams", "onenote", "todo", "planner"};
    static const QStringList google{"gmail", "google_calendar", "drive"};
    if (microsoft.contains(id)) return QStringLiteral("microsoft");
    if (google.contains(id)) return QStringLiteral("google");
    return std::nullopt;
}

std::optional<OAuthProviderConfig> IntegrationsNotifier::oauthConfigOf(const QString &provider) const {
    const OAuthCredentials &c = m_deps.credentials->credentials();
    // Anything other than "microsoft" is handled as Google below. That holds because
    // oauthProviderOf yields just these two names; a third provider needs a branch of its own.
    if (provider == u"microsoft") {
        if (!c.hasMicrosoft()) return std::nullopt;
        // An unset tenant and an empty one both become "common".
        const QString tenant = c.microsoftTenant.value_or(QString());
        return microsoftOAuthConfig(*c.microsoftClientId, tenant.isEmpty() ? QStringLiteral("common") : tenant);
    }
    if (!c.hasGoogle()) return std::nullopt;
    return googleOAuthConfig(*c.googleClientId, c.googleClientSecret.value_or(QString()));
}

QCoro::Task<IntegrationsNotifier::OAuthOutcome> IntegrationsNotifier::tryRealOAuth(QString id) {
    // notRouted covers two cases, an app without an OAuth provider and a provider without a client
    // id; toggleConnection answers both with the adapter's own connect.
    const auto provider = oauthProviderOf(id);
    if (!provider) co_return OAuthOutcome::notRouted;
    const auto config = oauthConfigOf(*provider);
    if (!config) co_return OAuthOutcome::notRouted;
    // Copied into the frame so that nothing after the waits reads a member: the notifier may be
    // gone by then.
    auto oauth = m_deps.oauth;
    const QString p = *provider;
    const OAuthProviderConfig settings = *config;
    try {
        const bool valid = co_await oauth->hasValidToken(p);
        if (valid) co_return OAuthOutcome::connected;
    } catch (...) {  // the keyring could not be read: not connected
        integrationsNotifierLog.error(QStringLiteral("Token lookup failed for ") + p, currentExceptionText());
        co_return OAuthOutcome::failed;
    }
    // Outside the try, so an exception from authorize passes through to toggleConnection's caller,
    // while a plain false becomes failed.
    const bool authorized = co_await oauth->authorize(p, settings);
    co_return authorized ? OAuthOutcome::connected : OAuthOutcome::failed;
}

QCoro::Task<bool> IntegrationsNotifier::clearOAuthTokens(QString id) {
    const auto provider = oauthProviderOf(id);
    // Without a client id no sign-in was stored: the app connected in
    // demonstration, and the keyring is not needed to disconnect it.
    if (!provider || !oauthConfigOf(*provider)) co_return true;
    auto oauth = m_deps.oauth;
    try {
        co_await oauth->clearTokens(*provider);
    } catch (...) {  // the app stays connected; the caller says so
        integrationsNotifierLog.error(QStringLiteral("Token removal failed for ") + *provider, currentExceptionText());
        co_return false;
    }
    co_return true;
}

QCoro::Task<QString> IntegrationsNotifier::toggleConnection(QString id) {
    const IntegrationAdapter *found = m_deps.registry->byId(id);
    // An empty text means there is nothing to tell the user. It is returned for an unknown id, for
    // a completed toggle and for a notifier dropped on the way, so it is no proof of success.
    if (!found) co_return QString();
    // A copy, so the later connect, disconnect and displayName calls don't depend on the pointer
    // byId returned.
    const IntegrationAdapter adapter = *found;
    const auto current = integration(id);
    const bool connecting = !current || !current->isConnected();
    QPointer self = this;
    auto registry = m_deps.registry;  // keeps the adapters' owner alive across the waits
    Clock *clock = m_deps.clock;

    // After each wait: a notifier dropped with its user (a sign-out) shows,
    // saves and audits nothing more; the next user's notifier reads the store.
    if (connecting) {
        const OAuthOutcome outcome = co_await tryRealOAuth(id);
        // The order matters: m_retired may be read only once self is known to be alive.
        if (!self || self->m_retired) co_return QString();
        if (outcome == OAuthOutcome::failed) {
            integrationsNotifierLog.warning(QStringLiteral("Sign-in for ") + id + QStringLiteral(" did not complete; status unchanged."));
            co_return adapter.displayName() +
                QStringLiteral(" is not connected: the sign-in was cancelled, failed or timed out.");
        }
        // With the outcome connected the adapter's connect is skipped, as the OAuth token already
        // stands for the connection.
        if (outcome == OAuthOutcome::notRouted) {
            co_await adapter.connect(*clock);
            if (!self || self->m_retired) co_return QString();
        }
    } else {
        // The token goes first. If it can't be removed, the adapter has not been disconnected yet
        // and the status still matches the stored sign-in.
        const bool cleared = co_await clearOAuthTokens(id);
        if (!self || self->m_retired) co_return QString();
        if (!cleared)
            co_return adapter.displayName() +
                QStringLiteral(" is still connected: its sign-in could not be removed from the keyring.");
        co_await adapter.disconnect(*clock);
        if (!self || self->m_retired) co_return QString();
    }

    // Must precede save, which writes the statuses found in m_list.
    publish(id, connecting ? IntegrationStatus::connected : IntegrationStatus::available);
    save();
    if (m_deps.audit)
        m_deps.audit->log(connecting ? QStringLiteral("integration.connect") : QStringLiteral("integration.disconnect"),
                          adapter.displayName(), connecting ? AuditSeverity::info : AuditSeverity::warn);
    co_return QString();
}

void IntegrationsNotifier::publish(const QString &id, IntegrationStatus status) {
    for (auto &i : m_list)
        if (i.id == id) i.status = status;
    // Emitted once per call, even when no row matched or the status was already the same.
    Q_EMIT changed();
}

void IntegrationsNotifier::save() {
    // The write is detached, so toggleConnection can return before it has finished. Just the
    // status is stored under each id, the shape build() reads back; names, icons and scopes come
    // from the adapters.
    detach(m_deps.store->saveObject(kStorageKey, m_list,
                                    [](const QList<Integration> &list) {
                                        OrderedJson object = OrderedJson::object();
                                        for (const auto &i : list)
                                            object[i.id.toStdString()] =
                                                integrationStatusName(i.status).toStdString();
                                        return object;
                                    }),
           "Integrations");
}

} // namespace corvanell
