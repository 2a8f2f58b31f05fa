/*
 * Resolves a role id to its template, trying the built-in roles first and awaiting the custom
 * store only when they have no match.
 */
#include "features/agents/services/agent_role_template_lookup.h"

#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"

namespace corvanell {

const Provider<AgentRoleTemplateLookup> agentRoleTemplateLookupProvider{"agentRoleTemplateLookup", perUser, [](Ref &ref) {
    // The guarded pointer turns null when the container is destroyed, so a lookup that outlives it
    // finds no custom store instead of a dangling address.
    QPointer<Container> container(&ref.container());
    return std::make_unique<AgentRoleTemplateLookup>([container]() -> std::shared_ptr<CustomAgentRoleRepository> {
        if (!container) return nullptr;
        return container->hold(customAgentRoleRepositoryProvider);
    });
}};

QCoro::Task<std::optional<AgentRoleTemplate>> AgentRoleTemplateLookup::find(std::optional<QString> id) {
    if (!id) co_return std::nullopt;
    if (auto builtIn = findAgentRoleTemplate(id)) co_return builtIn;
    const auto custom = m_customRoles ? m_customRoles() : nullptr;
    if (!custom) co_return std::nullopt;
    co_return co_await custom->getById(*id);
}

} // namespace corvanell
