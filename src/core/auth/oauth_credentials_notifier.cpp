/*
 * Provides OAuth credentials in two steps: the build's settings are usable as soon as the object
 * exists, and values from the secure store fill the gaps later. The second step reads
 * asynchronously, merges into a copy and emits changed only if the merge made a difference. Code
 * that needs the final values should therefore follow the signal and not keep the first copy it
 * reads.
 */
#include "core/auth/oauth_credentials_notifier.h"

#include "core/auth/oauth_log.h"
#include "core/storage/secure_storage_service.h"
#include "core/config/app_config.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"

#include <QPointer>
#include <QTimer>

namespace corvanell {

namespace {
const AppLogger oauthCredentialsNotifierLog(lcOAuth, "OAuthCreds");

// Maps an empty setting to no value. The merge relies on this: a field that holds a value here is
// really set and blocks the stored one.
std::optional<QString> settingOrNone(const char *name) {
    const QString value = AppConfig::setting(name);
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// Works on one field at a time. If the build sets only the Google ID and the store holds a Google
// ID and a Microsoft ID, the build's Google ID stays and the Microsoft ID comes from the store.
void fill(std::optional<QString> &field, const std::optional<QString> &stored) {
    if (field) return;  // set at build time: never replaced
    if (stored && !stored->isEmpty()) field = stored;
}
} // namespace

const Provider<OAuthCredentialsNotifier> oauthCredentialsProvider{"oauthCredentials", perUser, [](Ref &ref) {
    return std::make_unique<OAuthCredentialsNotifier>(ref.read(secureStorageProvider));
}};

OAuthCredentials OAuthCredentialsNotifier::fromSettings() {
    OAuthCredentials c;
    c.googleClientId = settingOrNone("GOOGLE_CLIENT_ID");
    c.googleClientSecret = settingOrNone("GOOGLE_CLIENT_SECRET");
    c.microsoftClientId = settingOrNone("MICROSOFT_CLIENT_ID");
    c.microsoftTenant = settingOrNone("MICROSOFT_TENANT");
    return c;
}

OAuthCredentialsNotifier::OAuthCredentialsNotifier(SecureStorageService &store, QObject *parent)
    : QObject(parent), m_store(store), m_state(fromSettings()) {
    // Logs only whether the IDs are present, not their values.
    if (m_state.googleClientId || m_state.microsoftClientId)
        oauthCredentialsNotifierLog.info(QStringLiteral("Using build-time OAuth credentials (Google: %1, Microsoft: %2).")
                     .arg(m_state.googleClientId ? QStringLiteral("true") : QStringLiteral("false"),
                          m_state.microsoftClientId ? QStringLiteral("true") : QStringLiteral("false")));
    QPointer<OAuthCredentialsNotifier> self = this;
    // A zero timer fires from the event loop, after the constructor has returned, so the creator
    // has a chance to connect to changed before it can be emitted.
    QTimer::singleShot(0, this, [self] {
        if (self) detach(self->loadOverrides(), "OAuthCreds");
    });
}

QCoro::Task<> OAuthCredentialsNotifier::loadOverrides() {
    QPointer<OAuthCredentialsNotifier> self = this;
    try {
        // The notifier may go (a user switch, the end of a test) while a read
        // waits: each step checks before it touches the store again.
        const auto googleId = co_await m_store.read(QString::fromUtf8("oauth.config.google_client_id"));
        if (!self) co_return;
        const auto googleSecret = co_await m_store.read(QString::fromUtf8("oauth.config.google_client_secret"));
        if (!self) co_return;
        const auto microsoftId = co_await m_store.read(QString::fromUtf8("oauth.config.microsoft_client_id"));
        if (!self) co_return;
        const auto tenant = co_await m_store.read(QString::fromUtf8("oauth.config.microsoft_tenant"));
        if (!self) co_return;
        // The merge starts after the last read and works on a copy, so credentials() never shows a
        // half-filled set during the waits.
        OAuthCredentials next = m_state;
        fill(next.googleClientId, googleId);
        fill(next.googleClientSecret, googleSecret);
        fill(next.microsoftClientId, microsoftId);
        fill(next.microsoftTenant, tenant);
        // Set before the signal, so that a slot connected to changed already sees the step as
        // ended.
        m_overridesLoaded = true;
        // Nothing stored beside the build's settings changes nothing: the
        // backends built on them (and any call they are making) stay.
        if (next == m_state) co_return;
        m_state = next;
        Q_EMIT changed();
    } catch (...) {  // the built-in credentials stay in use
        oauthCredentialsNotifierLog.error(QString::fromUtf8("Failed to load OAuth credentials from storage"), currentExceptionText());
        // A failed read ends the step as well; otherwise anyone waiting for overridesLoaded would
        // wait forever.
        if (self) m_overridesLoaded = true;
    }
}

} // namespace corvanell
