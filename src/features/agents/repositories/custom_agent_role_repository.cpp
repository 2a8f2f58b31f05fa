/*
 * Sets up the generic local record store for custom roles by giving it a storage key, the two JSON
 * conversions and a function that makes the record to store from the role handed in.
 */
#include "features/agents/repositories/custom_agent_role_repository.h"

#include <QUuid>

namespace corvanell {

std::unique_ptr<LocalCustomAgentRoleRepository> makeLocalCustomAgentRoleRepository(JsonStore &store) {
    return std::make_unique<LocalCustomAgentRoleRepository>(
        store, LocalRecordKind<AgentRoleTemplate>{
                   kCustomRolesStorageKey,
                   &AgentRoleTemplate::fromJson,
                   [](const AgentRoleTemplate &r) { return r.toJson(); },
                   [](const AgentRoleTemplate &role) {
                       AgentRoleTemplate stored;
                       // The id of the incoming role is ignored, so storing the same role twice
                       // gives two ids. The prefix is what isCustom() looks for.
                       stored.id = kCustomRoleIdPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
                       stored.displayName = role.displayName;
                       stored.description = role.description;
                       stored.iconName = role.iconName;
                       stored.enabledTools = role.enabledTools;
                       stored.systemPromptAddition = role.systemPromptAddition;
                       stored.suggestedBoundaries = role.suggestedBoundaries;
                       return stored;
                   }});
}

} // namespace corvanell
