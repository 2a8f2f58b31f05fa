#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/graph_base.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

template <class T>
using TodoResult = MsResult<T>;

// One Microsoft To Do task. A Graph listing prefixes the title with
// "[<list name>] ".
struct TodoTask {
    QString id;
    QString title;
    std::optional<QString> notes;
    bool completed = false;
    std::optional<QDateTime> dueDateTime;
    QDateTime createdDateTime;

    // "[ ] [<id>] <title>[ (due 2026-04-14)]", "[x]" when done.
    QString toListLine() const;
    TodoTask copyWith() const {
        TodoTask t = *this;
        t.completed = true;
        return t;
    }
};

class TodoBackend {
public:
    virtual ~TodoBackend() = default;
    virtual QCoro::Task<TodoResult<QList<TodoTask>>> listTasks(bool includeCompleted) = 0;
    virtual QCoro::Task<TodoResult<TodoTask>> createTask(QString title, std::optional<QString> notes,
                                                         std::optional<QDateTime> due) = 0;
    virtual QCoro::Task<TodoResult<TodoTask>> completeTask(QString id) = 0;
};

// Four seeded tasks, fresh with every provider build.
class MockTodoBackend final : public TodoBackend {
public:
    explicit MockTodoBackend(Clock &clock);
    QCoro::Task<TodoResult<QList<TodoTask>>> listTasks(bool includeCompleted) override;
    QCoro::Task<TodoResult<TodoTask>> createTask(QString title, std::optional<QString> notes,
                                                 std::optional<QDateTime> due) override;
    QCoro::Task<TodoResult<TodoTask>> completeTask(QString id) override;

private:
    Clock &m_clock;
    QList<TodoTask> m_tasks;
};

// To Do over Microsoft Graph: every list read in service order; new tasks
// go into the first list.
class RealTodoBackend final : public TodoBackend, private MsGraphBase {
public:
    RealTodoBackend(GraphTokenSource tokens, GraphSettings settings);
    QCoro::Task<TodoResult<QList<TodoTask>>> listTasks(bool includeCompleted) override;
    QCoro::Task<TodoResult<TodoTask>> createTask(QString title, std::optional<QString> notes,
                                                 std::optional<QDateTime> due) override;
    QCoro::Task<TodoResult<TodoTask>> completeTask(QString id) override;
};

extern const Provider<TodoBackend> todoBackendProvider;

} // namespace corvanell
