#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"

namespace corvanell {

const Provider<CustomAgentRoleRepository> customAgentRoleRepositoryProvider{
    "customAgentRoleRepository", perUser, [](Ref &ref) -> std::unique_ptr<CustomAgentRoleRepository> {
        auto local = makeLocalCustomAgentRoleRepository(ref.read(jsonStoreProvider));
        ref.read(customAgentRoleCloudSyncProvider);
        return std::make_unique<CloudSyncingCustomAgentRoleRepository>(
            std::move(local), ref.container().hold(customAgentRoleCloudSyncProvider),
            CustomAgentRoleCloudSync::logger(), QStringLiteral("custom roles"));
    }};

} // namespace corvanell
