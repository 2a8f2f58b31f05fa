/*
 * Ties the shared record repository to the teams' key and provides it on top of the local storage.
 */
#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "features/agent_teams/repositories/stored_record_repository.h"

namespace corvanell {

// The teams stored under "repo.teams.v1", as their JSON objects.
class TeamRepository : public StoredRecordRepository {
public:
    // Stored teams are found by this exact text, so changing it would leave them unread.
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.teams.v1"));

    explicit TeamRepository(LocalStorageService &storage) : StoredRecordRepository(storage, kStorageKey) {}
};

inline const Provider<TeamRepository> teamRepositoryProvider{"teamRepository", perUser, [](Ref &ref) {
    return std::make_unique<TeamRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
