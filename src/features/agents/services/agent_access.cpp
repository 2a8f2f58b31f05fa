#include "features/agents/services/agent_access.h"

#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger log("AgentRepository");
}

AgentAccess agentAccessOf(std::shared_ptr<AgentRepository> repository) {
    AgentAccess access;
    access.getAgents = [repository]() -> QCoro::Task<QList<Agent>> {
        const QList<QJsonObject> stored = co_await repository->getAgents();
        QList<Agent> agents;
        for (const auto &json : stored) {
            try {
                agents.append(Agent::fromJson(json));
            } catch (...) {
                log.warning(QStringLiteral("skipping malformed agent: ") + currentExceptionText());
            }
        }
        co_return agents;
    };
    access.updateAgent = [repository](Agent agent) -> QCoro::Task<> {
        co_await repository->updateAgent(std::move(agent));
    };
    return access;
}

} // namespace corvanell
