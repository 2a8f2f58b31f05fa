#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"

#include <QJsonObject>
#include <QList>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The agent groups stored under "repo.agent_groups.v1", as their JSON objects.
class AgentGroupRepository {
public:
    static inline const QString kStorageKey = QStringLiteral("repo.agent_groups.v1");

    explicit AgentGroupRepository(LocalStorageService &storage) : m_storage(storage) {}
    virtual ~AgentGroupRepository() = default;

    // Throws when the stored list cannot be read.
    virtual QCoro::Task<QList<QJsonObject>> getAll();

private:
    LocalStorageService &m_storage;
};

inline const Provider<AgentGroupRepository> agentGroupRepositoryProvider{"agentGroupRepository", [](Ref &ref) {
    return std::make_unique<AgentGroupRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
