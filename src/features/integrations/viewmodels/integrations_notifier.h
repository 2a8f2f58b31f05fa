#pragma once

#include "core/di/container.h"
#include "core/storage/stored_keys.h"
#include "features/integrations/models/integration.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AuditLogService;
class Clock;
class IntegrationRegistry;
class JsonStore;
class OAuthCredentialsNotifier;
class OAuthTokenService;
struct OAuthProviderConfig;

// The status of every catalogue app, kept across restarts, and the user's
// connect and disconnect. A Google or Microsoft app connects through OAuth
// when that provider's client id is configured; every other app (and those
// two kinds without a client id) connects in demonstration after a short wait.
// A sign-in that was cancelled, failed or timed out changes nothing.
class IntegrationsNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("notifier.integration_status.v1"));

    struct Dependencies {
        JsonStore *store = nullptr;
        Clock *clock = nullptr;
        std::shared_ptr<IntegrationRegistry> registry;
        std::shared_ptr<OAuthTokenService> oauth;
        std::shared_ptr<OAuthCredentialsNotifier> credentials;
        std::shared_ptr<AuditLogService> audit;
    };

    explicit IntegrationsNotifier(Dependencies deps, QObject *parent = nullptr);
    ~IntegrationsNotifier() override;

    // Every app, in catalogue order.
    const QList<Integration> &integrations() const { return m_list; }
    std::optional<Integration> integration(const QString &id) const;
    int connectedCount() const;

    // The selected category (none: all), and the apps it lets through.
    const std::optional<QString> &selectedCategory() const { return m_category; }
    void selectCategory(std::optional<QString> category);
    QList<Integration> filtered() const;

    // Connects an app that is not connected, disconnects a connected one.
    // Gives the text to show when the change did not happen (empty when it
    // did, or for an id the catalogue does not hold).
    QCoro::Task<QString> toggleConnection(QString id);

    // The OAuth provider ("google", "microsoft") serving an app id, if any.
    static std::optional<QString> oauthProviderOf(const QString &id);

    // The user this instance served is gone (its container entry was
    // dropped): a toggle still running changes, saves and audits nothing.
    void retire() { m_retired = true; }

Q_SIGNALS:
    void changed();
    void categoryChanged();

private:
    enum class OAuthOutcome { notRouted, connected, failed };

    QList<Integration> build() const;
    std::optional<OAuthProviderConfig> oauthConfigOf(const QString &provider) const;
    QCoro::Task<OAuthOutcome> tryRealOAuth(QString id);
    // False (logged) when the stored sign-in could not be removed.
    QCoro::Task<bool> clearOAuthTokens(QString id);
    void publish(const QString &id, IntegrationStatus status);
    void save();

    Dependencies m_deps;
    QList<Integration> m_list;
    std::optional<QString> m_category;
    bool m_retired = false;
};

extern const Provider<IntegrationsNotifier> integrationsProvider;

} // namespace corvanell
