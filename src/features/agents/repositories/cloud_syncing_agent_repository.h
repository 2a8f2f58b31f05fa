#pragma once

#include "core/di/container.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/agents/services/agent_cloud_sync.h"

#include <memory>

namespace corvanell {

// The agent repository the system uses: reads and writes the local list,
// and mirrors each change to the hosted table without waiting for it (tag
// "AgentSync"). The session bootstrap pushes and pulls the whole list.
class CloudSyncingAgentRepository final : public AgentRepository {
public:
    CloudSyncingAgentRepository(std::unique_ptr<MockAgentRepository> local, std::shared_ptr<AgentCloudSync> sync);

    QCoro::Task<QList<Agent>> getAgents() override;
    QCoro::Task<std::optional<Agent>> getAgent(QString id) override;
    // Local first (an unknown id throws before anything is sent), then the
    // upload is started and the local result returned.
    QCoro::Task<Agent> createAgent(Agent agent) override;
    QCoro::Task<Agent> updateAgent(Agent agent) override;

    // Uploads every local agent, one at a time, while signed in.
    QCoro::Task<> pushAllLocal();
    // Merges the user's cloud agents in: the cloud copy wins per id, local-only
    // agents stay, new ones are appended. Writes only locally.
    QCoro::Task<> hydrateFromCloud();

    MockAgentRepository &local() { return *m_local; }
    // Cloud writes asked for and not yet answered.
    int pendingCloudWrites() const { return m_writes->pending(); }

private:
    std::unique_ptr<MockAgentRepository> m_local;
    std::shared_ptr<AgentCloudSync> m_sync;
    std::shared_ptr<OrderedCloudWrites<Agent>> m_writes;
};

// Over a new local repository on the shared JSON store. The session
// bootstrap drops it on a change of user so that the list reloads.
extern const Provider<AgentRepository> agentRepositoryProvider;

} // namespace corvanell
