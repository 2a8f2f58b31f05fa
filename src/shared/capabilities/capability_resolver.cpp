/*
 * Flattens grants and overrides into two hashes once, then answers each question with at most one
 * lookup in each. The lookup keys are put together by hand and must match
 * IntegrationCapabilityGrant::key() and the constructor's override key exactly.
 */
#include "shared/capabilities/capability_resolver.h"

namespace corvanell {

QList<IntegrationCapabilityGrant> defaultGrantsFor(const QString &integrationId) {
    QList<IntegrationCapabilityGrant> out;
    // Pairs the two arrays by position, so they must keep the same length and order.
    for (std::size_t i = 0; i < allToolCapabilities.size(); ++i)
        out.append({integrationId, allToolCapabilities[i], defaultCapabilityModes[i]});
    return out;
}

CapabilityResolver::CapabilityResolver(const QList<IntegrationCapabilityGrant> &grants,
                                       const QList<AgentCapabilityOverride> &overrides) {
    for (const auto &grant : grants) m_grants.insert(grant.key(), grant.mode);
    for (const auto &o : overrides)
        m_overrides.insert(o.agentId + u'/' + o.integrationId + u'/' + toolCapabilityName(o.capability), o.mode);
}

CapabilityMode CapabilityResolver::effectiveMode(const QString &agentId, ToolCapability capability,
                                                 const QString &integrationId) const {
    const QString capabilityKey = integrationId + u'/' + toolCapabilityName(capability);
    const auto override_ = m_overrides.constFind(agentId + u'/' + capabilityKey);
    // Decided before the grants are read, so a stored grant for "core" has no effect.
    if (integrationId == u"core")
        return override_ != m_overrides.cend() ? *override_ : CapabilityMode::always;
    const CapabilityMode grant = m_grants.value(capabilityKey, CapabilityMode::off);
    if (override_ == m_overrides.cend()) return grant;
    // A grant of withApproval with an override of always stays withApproval.
    return lowerMode(grant, *override_);
}

} // namespace corvanell
