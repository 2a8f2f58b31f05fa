#pragma once

#include "shared/capabilities/capability_grant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>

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

} // namespace corvanell
