/*
 * Ties the shared record repository to the agent groups' key and provides it on top of the local
 * storage.
 */
#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "features/agent_teams/repositories/stored_record_repository.h"

namespace corvanell {

// The agent groups stored under "repo.agent_groups.v1", as their JSON objects.
class AgentGroupRepository : public StoredRecordRepository {
public:
    // Stored groups are found by this exact text; with another key they would no longer be read.
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.agent_groups.v1"));

    explicit AgentGroupRepository(LocalStorageService &storage) : StoredRecordRepository(storage, kStorageKey) {}
};

inline const Provider<AgentGroupRepository> agentGroupRepositoryProvider{"agentGroupRepository", perUser, [](Ref &ref) {
    return std::make_unique<AgentGroupRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
