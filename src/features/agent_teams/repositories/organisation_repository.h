#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"

#include <QJsonObject>
#include <QList>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The organisations stored under "repo.organisations.v1", as their JSON objects.
class OrganisationRepository {
public:
    static inline const QString kStorageKey = QStringLiteral("repo.organisations.v1");

    explicit OrganisationRepository(LocalStorageService &storage) : m_storage(storage) {}
    virtual ~OrganisationRepository() = default;

    // Throws when the stored list cannot be read.
    virtual QCoro::Task<QList<QJsonObject>> getAll();

private:
    LocalStorageService &m_storage;
};

inline const Provider<OrganisationRepository> organisationRepositoryProvider{"organisationRepository", [](Ref &ref) {
    return std::make_unique<OrganisationRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
