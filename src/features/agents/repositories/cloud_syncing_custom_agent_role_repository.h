#pragma once

#include "core/di/container.h"
#include "features/agents/repositories/custom_agent_role_repository.h"
#include "features/agents/services/custom_agent_role_cloud_sync.h"

namespace corvanell {

// The custom role store every caller gets: local first, each change then
// mirrored without waiting (tag "RoleSync"); the session bootstrap pushes and
// pulls the whole list.
using CloudSyncingCustomAgentRoleRepository = CloudSyncingCustomRecordRepository<AgentRoleTemplate>;

extern const Provider<CustomAgentRoleRepository> customAgentRoleRepositoryProvider;

} // namespace corvanell
