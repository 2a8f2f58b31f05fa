/*
 * Loads the delegated tasks from their store, writes changes back to it, and keeps a second list
 * of the tasks still open. The three status changes share moveTask, which reads the store, writes
 * one altered copy and reloads. Each new state of the full list makes the open list recompute and
 * announce itself.
 */
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"

#include <QPointer>

namespace corvanell {

const Provider<DelegatedTaskListNotifier> delegatedTaskListProvider{"delegatedTaskList", perUser, [](Ref &ref) {
    // Watched, so that a new user's store brings a new list; the list reloads
    // itself after each change. Held too: a change in flight keeps the store.
    ref.watch(delegatedTaskRepositoryProvider);
    return std::make_unique<DelegatedTaskListNotifier>(ref.container().hold(delegatedTaskRepositoryProvider),
                                                       ref.container().hold(clockProvider));
}};

const Provider<ActiveDelegatedTasks> activeTasksProvider{"activeTasks", perUser, [](Ref &ref) {
    // Watching the list means a replaced list also replaces this object, which is bound to one
    // list by reference.
    return std::make_unique<ActiveDelegatedTasks>(ref.watch(delegatedTaskListProvider));
}};

DelegatedTaskListNotifier::DelegatedTaskListNotifier(std::shared_ptr<DelegatedTaskRepository> repository,
                                                     std::shared_ptr<Clock> clock, QObject *parent)
    : AsyncNotifier(parent), m_repository(std::move(repository)), m_clock(std::move(clock)) {
    refresh();
}

QCoro::Task<QList<DelegatedTask>> DelegatedTaskListNotifier::build() {
    // The coroutine keeps its own share of the store, so the read can finish even if the notifier
    // is destroyed meanwhile.
    auto repository = m_repository;
    co_return co_await repository->getAll();
}

QCoro::Task<> DelegatedTaskListNotifier::createTask(DelegatedTask task) {
    // Becomes null if the notifier is destroyed during the write; the task is still stored, but
    // the reload is skipped.
    QPointer<DelegatedTaskListNotifier> self(this);
    auto repository = m_repository;
    co_await repository->create(std::move(task));
    if (self) co_await self->reload();
}

QCoro::Task<> DelegatedTaskListNotifier::acceptTask(QString id) {
    return moveTask(std::move(id), DelegatedTaskStatus::accepted, std::nullopt, false);
}

QCoro::Task<> DelegatedTaskListNotifier::completeTask(QString id, QString result) {
    return moveTask(std::move(id), DelegatedTaskStatus::completed, std::move(result), true);
}

QCoro::Task<> DelegatedTaskListNotifier::failTask(QString id, QString error) {
    return moveTask(std::move(id), DelegatedTaskStatus::failed, std::move(error), true);
}

// The arguments are taken by value because they must survive in the coroutine across its
// suspensions.
QCoro::Task<> DelegatedTaskListNotifier::moveTask(QString id, DelegatedTaskStatus status,
                                                  std::optional<QString> result, bool stampCompletion) {
    QPointer<DelegatedTaskListNotifier> self(this);
    auto repository = m_repository;
    auto clock = m_clock;
    // Searches the store's current tasks rather than the loaded state, so a task not yet shown can
    // be moved too.
    const QList<DelegatedTask> all = co_await repository->getAll();
    std::optional<DelegatedTask> found;
    for (const auto &t : all) {
        if (t.id == id) {
            found = t;
            break;
        }
    }
    if (!found) co_return;
    std::optional<QDateTime> completedAt;
    // The time is taken after the read and just before the update, not when the call was made.
    if (stampCompletion) completedAt = clock->now();
    DelegatedTask moved = found->copyWith(status, std::move(result), std::move(completedAt));
    co_await repository->update(std::move(moved));
    if (self) co_await self->reload();
}

ActiveDelegatedTasks::ActiveDelegatedTasks(DelegatedTaskListNotifier &list, QObject *parent) : QObject(parent) {
    // Run once before connecting, since the list may already be loaded and might not signal again
    // soon.
    recompute(list);
    // Having this as context ends the connection when either object dies, so neither captured
    // pointer nor reference is used afterwards.
    connect(&list, &AsyncNotifierBase::stateChanged, this, [this, &list] {
        recompute(list);
        Q_EMIT changed();
    });
}

void ActiveDelegatedTasks::recompute(const DelegatedTaskListNotifier &list) {
    // Clearing comes first, so a state without a value leaves no stale tasks behind.
    m_tasks.clear();
    if (const auto *all = list.state().value())
        for (const auto &t : *all)
            if (t.isOpen()) m_tasks.append(t);
}

} // namespace corvanell
