#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "features/agent_teams/models/delegated_task.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The store of delegated tasks. They live on this device only.
class DelegatedTaskRepository {
public:
    virtual ~DelegatedTaskRepository() = default;

    // Every task, oldest first.
    virtual QCoro::Task<QList<DelegatedTask>> getAll() = 0;
    // Appends the task and saves the list.
    virtual QCoro::Task<> create(DelegatedTask task) = 0;
    // Replaces the stored task with the same id and saves; an id that is not
    // stored changes nothing and saves nothing.
    virtual QCoro::Task<> update(DelegatedTask task) = 0;
    // The tasks for `agentId` that are still open (pending or accepted), oldest first.
    virtual QCoro::Task<QList<DelegatedTask>> getPendingForAgent(QString agentId) = 0;
};

// The one implementation: the whole list as one JSON array under
// "repo.delegated_tasks.v1", loaded on first use and kept in memory. Changes
// are made in memory at once, so a read right after sees them even while
// the save is still running; a failed save is logged by the JSON store and
// the in-memory list keeps the change.
class MockDelegatedTaskRepository final : public DelegatedTaskRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.delegated_tasks.v1"));

    explicit MockDelegatedTaskRepository(JsonStore &store) : m_store(store) {}

    QCoro::Task<QList<DelegatedTask>> getAll() override;
    QCoro::Task<> create(DelegatedTask task) override;
    QCoro::Task<> update(DelegatedTask task) override;
    QCoro::Task<QList<DelegatedTask>> getPendingForAgent(QString agentId) override;

private:
    QList<DelegatedTask> &ensure();
    QCoro::Task<> persist();

    JsonStore &m_store;
    std::optional<QList<DelegatedTask>> m_tasks;
};

extern const Provider<DelegatedTaskRepository> delegatedTaskRepositoryProvider;

} // namespace corvanell
