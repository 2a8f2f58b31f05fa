/*
 * Builds the custom role repository for each user from the local store, the cloud sync and a
 * record of pending deletes. The behaviour itself comes from the shared
 * CloudSyncingCustomRecordRepository.
 */
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"

namespace corvanell {

namespace {
// The custom roles deleted here whose delete has not reached the cloud yet.
const QString kPendingRoleDeletesKey = declareUserKey(QStringLiteral("repo.custom_agent_roles.pending_deletes.v1"));
} // namespace

const Provider<CustomAgentRoleRepository> customAgentRoleRepositoryProvider{
    "customAgentRoleRepository", perUser, [](Ref &ref) -> std::unique_ptr<CustomAgentRoleRepository> {
        auto local = makeLocalCustomAgentRoleRepository(ref.read(jsonStoreProvider));
        ref.read(customAgentRoleCloudSyncProvider);
        // The pending deletes get their own key in local storage, apart from the JSON store that
        // the roles are read from.
        return std::make_unique<CloudSyncingCustomAgentRoleRepository>(
            std::move(local), ref.container().hold(customAgentRoleCloudSyncProvider),
            CustomAgentRoleCloudSync::logger(), QStringLiteral("custom roles"),
            std::make_shared<PendingCloudDeletes>(ref.read(localStorageProvider), kPendingRoleDeletesKey));
    }};

} // namespace corvanell
