#pragma once

#include "features/integrations/services/microsoft/graph_base.h"

#include <QList>
#include <QString>
#include <QUuid>

// The task lists the Planner and To Do demo twins hold in memory.
namespace corvanell::demotasks {

// The tasks in their order; finished ones only when asked for.
template <class Task>
QList<Task> listing(const QList<Task> &tasks, bool includeCompleted) {
    QList<Task> out;
    for (const Task &t : tasks)
        if (includeCompleted || !t.completed) out << t;
    return out;
}

// `prefix` followed by the first 8 characters of a new random UUID.
inline QString newId(const QString &prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Replaces the task with that id by `change(task)` and returns the new one;
// "No task \"<id>\"." when no task has it.
template <class Task, class Change>
MsResult<Task> change(QList<Task> &tasks, const QString &id, Change change) {
    for (Task &t : tasks) {
        if (t.id != id) continue;
        t = change(t);
        return MsResult<Task>::ok(t);
    }
    return MsResult<Task>::err(QStringLiteral("No task \"%1\".").arg(id));
}

} // namespace corvanell::demotasks
