#pragma once

#include "core/di/container.h"
#include "features/agents/repositories/custom_agent_role_repository.h"
#include "features/agents/services/custom_agent_role_cloud_sync.h"

#include <memory>

namespace corvanell {

// The custom role store every caller gets: local first, each change then
// mirrored without waiting (tag "RoleSync"); the session bootstrap pushes and
// pulls the whole list.
class CloudSyncingCustomAgentRoleRepository final : public CustomAgentRoleRepository {
public:
    CloudSyncingCustomAgentRoleRepository(std::unique_ptr<LocalCustomAgentRoleRepository> local,
                                          std::shared_ptr<CustomAgentRoleCloudSync> sync);

    QCoro::Task<QList<AgentRoleTemplate>> getAll() override;
    QCoro::Task<std::optional<AgentRoleTemplate>> getById(QString id) override;
    QCoro::Task<AgentRoleTemplate> create(AgentRoleTemplate role) override;
    // The upload is sent even when no local role had that id.
    QCoro::Task<> update(AgentRoleTemplate role) override;
    QCoro::Task<> remove(QString id) override;

    QCoro::Task<> pushAllLocal();
    QCoro::Task<> hydrateFromCloud();

    LocalCustomAgentRoleRepository &local() { return *m_local; }

private:
    std::unique_ptr<LocalCustomAgentRoleRepository> m_local;
    std::shared_ptr<CustomAgentRoleCloudSync> m_sync;
};

extern const Provider<CustomAgentRoleRepository> customAgentRoleRepositoryProvider;

} // namespace corvanell
