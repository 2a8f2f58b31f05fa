#pragma once

#include "core/di/container.h"
#include "features/permissions/models/capability_grant.h"
#include "features/permissions/repositories/capability_grants_repository.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The mode a newly granted app gets for each capability, in capability order.
inline constexpr std::array<CapabilityMode, 5> defaultCapabilityModes{
    CapabilityMode::always, CapabilityMode::withApproval, CapabilityMode::withApproval, CapabilityMode::off,
    CapabilityMode::off};

// The five default grants of an integration, read to spend. Stores nothing.
QList<IntegrationCapabilityGrant> defaultGrantsFor(const QString &integrationId);

// With which mode an agent may use a capability on an integration: the lower
// of the app-wide grant (missing: off) and the agent's override. "core" is
// always allowed unless an override narrows it. An immutable snapshot.
class CapabilityResolver {
public:
    // The empty resolver: everything off except "core".
    CapabilityResolver() = default;
    // When a key occurs more than once, the last record wins.
    CapabilityResolver(const QList<IntegrationCapabilityGrant> &grants,
                       const QList<AgentCapabilityOverride> &overrides);

    CapabilityMode effectiveMode(const QString &agentId, ToolCapability capability,
                                 const QString &integrationId) const;
    bool requiresApproval(const QString &agentId, ToolCapability capability, const QString &integrationId) const {
        return effectiveMode(agentId, capability, integrationId) == CapabilityMode::withApproval;
    }
    bool isEmpty() const { return m_grants.isEmpty() && m_overrides.isEmpty(); }

private:
    QHash<QString, CapabilityMode> m_grants;     // "<integration>/<capability>"
    QHash<QString, CapabilityMode> m_overrides;  // "<agent>/<integration>/<capability>"
};

// The asynchronous resolver: loads both lists from the grants store when
// created and on `refresh()`. While a refresh runs, the previously loaded
// resolver stays current until the new one arrives.
class CapabilityResolverLoader : public QObject {
    Q_OBJECT
public:
    CapabilityResolverLoader(CapabilityGrantsRepository &store, std::function<void()> onLoaded,
                             QObject *parent = nullptr);

    // The last loaded resolver; none while the first load runs or after a load failed.
    std::shared_ptr<const CapabilityResolver> value() const { return m_value; }
    bool isLoading() const { return m_loading > 0; }
    std::optional<QString> error() const { return m_error; }

    // Loads again; completes when this load has finished.
    QCoro::Task<> refresh();
    // Waits for the load in progress, if any, and gives the current value.
    QCoro::Task<std::shared_ptr<const CapabilityResolver>> future();

Q_SIGNALS:
    void changed();

private:
    CapabilityGrantsRepository &m_store;
    std::function<void()> m_onLoaded;
    std::shared_ptr<const CapabilityResolver> m_value;
    std::optional<QString> m_error;
    int m_loading = 0;
};

// The resolver loaded from the store; computed again only when refreshed or invalidated.
extern const Provider<CapabilityResolverLoader> capabilityResolverProvider;
// The current resolver, never absent: the loaded one, or an empty resolver
// while the first load runs or when it failed. Rebuilt after each load.
extern const Provider<CapabilityResolver> capabilityResolverSnapshotProvider;

// What a writer of grants does after a change: the snapshot first, then a new load.
QCoro::Task<> refreshCapabilityResolver(Container &container);

} // namespace corvanell
