/*
 * Wraps the repository's load and save in coroutine lambdas whose captured pointer lives in the
 * closure, so the access must stay alive until its tasks finish.
 */
#include "features/agents/services/agent_access.h"

namespace corvanell {

AgentAccess agentAccessOf(std::shared_ptr<AgentRepository> repository) {
    AgentAccess access;
    access.getAgents = [repository]() -> QCoro::Task<QList<Agent>> {
        co_return co_await repository->getAgents();
    };
    access.updateAgent = [repository](Agent agent) -> QCoro::Task<> {
        co_await repository->updateAgent(std::move(agent));
    };
    return access;
}

} // namespace corvanell
