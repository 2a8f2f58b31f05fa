/*
 * Ties the shared record repository to the organisations' key and provides it on top of the local
 * storage.
 */
#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "features/agent_teams/repositories/stored_record_repository.h"

namespace corvanell {

// The organisations stored under "repo.organisations.v1", as their JSON objects.
class OrganisationRepository : public StoredRecordRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.organisations.v1"));

    // The base copies the key but keeps only a reference to the storage, which must outlive this
    // repository.
    explicit OrganisationRepository(LocalStorageService &storage) : StoredRecordRepository(storage, kStorageKey) {}
};

inline const Provider<OrganisationRepository> organisationRepositoryProvider{"organisationRepository", perUser, [](Ref &ref) {
    return std::make_unique<OrganisationRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
