#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "features/agents/models/agent.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The agents kept under "repo.agents.v1", as their stored JSON objects. The
// migrations that run at start-up read the list through getAgents.
class AgentRepository : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = QStringLiteral("repo.agents.v1");

    explicit AgentRepository(LocalStorageService &storage, QObject *parent = nullptr);

    // The stored agents in order; empty when none are stored. Throws when the
    // stored list cannot be read, so that no migration mistakes it for empty.
    virtual QCoro::Task<QList<QJsonObject>> getAgents();
    // Replaces the stored agent of the same id, keeping every other record as
    // stored. Throws "Agent not found" for an id that is not stored.
    virtual QCoro::Task<> updateAgent(Agent agent);

private:
    LocalStorageService &m_storage;
};

inline const Provider<AgentRepository> agentRepositoryProvider{"agentRepository", [](Ref &ref) {
    return std::make_unique<AgentRepository>(ref.read(localStorageProvider));
}};

} // namespace corvanell
