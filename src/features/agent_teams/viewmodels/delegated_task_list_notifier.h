#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/agent_teams/repositories/delegated_task_repository.h"
#include "shared/models/async_notifier.h"

#include <QList>
#include <QObject>
#include <memory>

namespace corvanell {

// The delegated tasks as an asynchronous value. Every change goes through the
// store and then reloads the list; the store is read afresh each time, so a
// task written straight into it (by a workflow) shows at the next reload.
class DelegatedTaskListNotifier : public AsyncNotifier<QList<DelegatedTask>> {
    Q_OBJECT
public:
    DelegatedTaskListNotifier(std::shared_ptr<DelegatedTaskRepository> repository, std::shared_ptr<Clock> clock,
                              QObject *parent = nullptr);

    // Stores the task, then reloads.
    QCoro::Task<> createTask(DelegatedTask task);
    // Moves the first task with the id to accepted (result and completion
    // time kept), completed (the result, completed now) or failed (the error
    // as the result, completed now), then reloads. An unknown id changes
    // nothing and completes at once.
    QCoro::Task<> acceptTask(QString id);
    QCoro::Task<> completeTask(QString id, QString result);
    QCoro::Task<> failTask(QString id, QString error);

protected:
    QCoro::Task<QList<DelegatedTask>> build() override;

private:
    QCoro::Task<> moveTask(QString id, DelegatedTaskStatus status, std::optional<QString> result, bool stampCompletion);

    std::shared_ptr<DelegatedTaskRepository> m_repository;
    std::shared_ptr<Clock> m_clock;
};

// The open tasks (pending or accepted) of the list, oldest first; empty until
// the list has loaded. Follows every new state of the list.
class ActiveDelegatedTasks : public QObject {
    Q_OBJECT
public:
    explicit ActiveDelegatedTasks(DelegatedTaskListNotifier &list, QObject *parent = nullptr);
    const QList<DelegatedTask> &tasks() const { return m_tasks; }

Q_SIGNALS:
    void changed();

private:
    void recompute(const DelegatedTaskListNotifier &list);

    QList<DelegatedTask> m_tasks;
};

extern const Provider<DelegatedTaskListNotifier> delegatedTaskListProvider;
extern const Provider<ActiveDelegatedTasks> activeTasksProvider;

} // namespace corvanell
