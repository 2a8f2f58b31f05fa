/*
 * Serves delegated tasks from one in-memory list and saves the whole list after a change. Every
 * access goes through ensure(), so the stored list is loaded before anything is added to it.
 */
#include "features/agent_teams/repositories/delegated_task_repository.h"

namespace corvanell {

const Provider<DelegatedTaskRepository> delegatedTaskRepositoryProvider{
    "delegatedTaskRepository", perUser, [](Ref &ref) -> std::unique_ptr<DelegatedTaskRepository> {
        return std::make_unique<MockDelegatedTaskRepository>(ref.read(jsonStoreProvider));
    }};

QList<DelegatedTask> &MockDelegatedTaskRepository::ensure() {
    // An empty list also counts as loaded. If loading throws, m_tasks stays unset and the next
    // call tries again.
    if (!m_tasks) m_tasks = m_store.loadList(kStorageKey, &DelegatedTask::fromJson);
    return *m_tasks;
}

QCoro::Task<> MockDelegatedTaskRepository::persist() {
    // The list is copied into the save before the first suspension.
    return m_store.saveList(kStorageKey, ensure(), &DelegatedTask::toJson);
}

QCoro::Task<QList<DelegatedTask>> MockDelegatedTaskRepository::getAll() {
    QList<DelegatedTask> copy = ensure();
    co_return copy;
}

QCoro::Task<> MockDelegatedTaskRepository::create(DelegatedTask task) {
    ensure().append(std::move(task));
    co_await persist();
}

QCoro::Task<> MockDelegatedTaskRepository::update(DelegatedTask task) {
    auto &tasks = ensure();
    for (auto &stored : tasks) {
        if (stored.id != task.id) continue;
        stored = std::move(task);
        co_await persist();
        // Leaves at once: while the save was suspended another call may have appended and moved
        // the list's storage, so the loop must not go on.
        co_return;
    }
}

QCoro::Task<QList<DelegatedTask>> MockDelegatedTaskRepository::getPendingForAgent(QString agentId) {
    QList<DelegatedTask> open;
    // Goes in list order, which is the order of creation.
    for (const auto &t : ensure())
        if (t.toAgentId == agentId && t.isOpen()) open.append(t);
    co_return open;
}

} // namespace corvanell
