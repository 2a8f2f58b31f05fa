#pragma once

#include "features/agents/models/agent.h"
#include "features/agents/repositories/agent_repository.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The two agent-repository operations the start-up passes use: every agent
// in stored order, and saving a changed agent (an unknown id fails with
// "Agent not found"). Both may throw.
struct AgentAccess {
    std::function<QCoro::Task<QList<Agent>>()> getAgents;
    std::function<QCoro::Task<>(Agent)> updateAgent;
};

// Over the container's repository, which the access keeps alive.
AgentAccess agentAccessOf(std::shared_ptr<AgentRepository> repository);

} // namespace corvanell
