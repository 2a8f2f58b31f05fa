#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"
#include "shared/records/cloud_record_sync.h"

namespace corvanell {

// The signed-in user's agents in the hosted table "agents" (tag
// "AgentCloudSync"). Agents are never deleted there.
class AgentCloudSync : public CloudRecordSync<Agent> {
public:
    explicit AgentCloudSync(std::shared_ptr<SupabaseAuthService> auth);
    static const AppLogger &logger();
};

// Rebuilt whenever the hosted-backend session service is.
extern const Provider<AgentCloudSync> agentCloudSyncProvider;

} // namespace corvanell
