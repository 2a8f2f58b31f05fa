#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent_role_template.h"
#include "shared/records/cloud_record_sync.h"

namespace corvanell {

// The signed-in user's custom roles in the hosted table "custom_agent_roles"
// (tag "RoleSync").
class CustomAgentRoleCloudSync : public CloudRecordSync<AgentRoleTemplate> {
public:
    explicit CustomAgentRoleCloudSync(std::shared_ptr<SupabaseAuthService> auth);
    static const AppLogger &logger();
};

// Rebuilt whenever the hosted-backend session service is.
extern const Provider<CustomAgentRoleCloudSync> customAgentRoleCloudSyncProvider;

} // namespace corvanell
