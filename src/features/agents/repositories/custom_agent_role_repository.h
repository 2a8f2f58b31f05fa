#pragma once

#include "core/storage/stored_keys.h"
#include "core/storage/json_store.h"
#include "features/agents/models/agent_role_template.h"
#include "shared/records/custom_record_store.h"

#include <memory>

namespace corvanell {

// The roles the user designed, kept on the device under
// "repo.custom_agent_roles.v1".
using CustomAgentRoleRepository = CustomRecordRepository<AgentRoleTemplate>;
using LocalCustomAgentRoleRepository = LocalCustomRecordRepository<AgentRoleTemplate>;

inline const QString kCustomRolesStorageKey = declareUserKey(QStringLiteral("repo.custom_agent_roles.v1"));

// The new role `create` stores has id "custom.<uuid>", the given card, tools,
// prompt addition and boundaries, and never an output limit or capabilities.
std::unique_ptr<LocalCustomAgentRoleRepository> makeLocalCustomAgentRoleRepository(JsonStore &store);

} // namespace corvanell
