#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"

#include <QJsonObject>
#include <QList>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The teams stored under "repo.teams.v1", as their JSON objects.
class TeamRepository {
public:
    static inline const QString kStorageKey = QStringLiteral("repo.teams.v1");

    explicit TeamRepository(LocalStorageService &storage) : m_storage(storage) {}
    virtual ~TeamRepository() = default;

    // Throws when the stored list cannot be read.
    virtual QCoro::Task<QList<QJsonObject>> getAll();

private:
    LocalStorageService &m_storage;
};

inline const Provider<TeamRepository> teamRepositoryProvider{"teamRepository", [](Ref &ref) {
    return std::make_unique<TeamRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
