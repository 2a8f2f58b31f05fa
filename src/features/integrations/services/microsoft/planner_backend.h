#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/graph_base.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

template <class T>
using PlannerResult = MsResult<T>;

enum class PlannerTaskPriority { urgent, important, medium, low };

// "urgent", "important", "medium", "low".
QString plannerPriorityName(PlannerTaskPriority priority);
// "PlannerTaskPriority.urgent" and so on.
QString plannerPriorityText(PlannerTaskPriority priority);
// The priority of exactly that lower-case name, else nothing.
std::optional<PlannerTaskPriority> plannerPriorityFromName(const QString &name);

struct PlannerTask {
    QString id;
    QString title;
    std::optional<QString> bucketId;
    PlannerTaskPriority priority = PlannerTaskPriority::medium;
    QStringList assignees;
    bool completed = false;
    std::optional<QDateTime> dueDateTime;
    QDateTime createdDateTime;

    // "[ ] [<id>] <title> (<priority>)[ in <bucket>]", "[x]" when done.
    QString toListLine() const;
    PlannerTask copyWith(const std::optional<QString> &bucket, std::optional<bool> done,
                         std::optional<PlannerTaskPriority> newPriority, const std::optional<QString> &newTitle) const;
};

class PlannerBackend {
public:
    virtual ~PlannerBackend() = default;
    virtual QCoro::Task<PlannerResult<QList<PlannerTask>>> listTasks(bool includeCompleted) = 0;
    virtual QCoro::Task<PlannerResult<PlannerTask>> createTask(QString title, std::optional<QString> bucketId,
                                                               std::optional<QDateTime> due,
                                                               PlannerTaskPriority priority) = 0;
    virtual QCoro::Task<PlannerResult<PlannerTask>> updateTask(QString id, std::optional<QString> bucketId,
                                                               std::optional<bool> completed,
                                                               std::optional<PlannerTaskPriority> priority,
                                                               std::optional<QString> title) = 0;
};

// The operations of `PlannerBackend` as each implementation declares them.
#define CORVANELL_PLANNER_OPERATIONS                                                                   \
    QCoro::Task<PlannerResult<QList<PlannerTask>>> listTasks(bool includeCompleted) override;          \
    QCoro::Task<PlannerResult<PlannerTask>> createTask(QString title, std::optional<QString> bucketId, \
                                                       std::optional<QDateTime> due,                   \
                                                       PlannerTaskPriority priority) override;         \
    QCoro::Task<PlannerResult<PlannerTask>> updateTask(QString id, std::optional<QString> bucketId,    \
                                                       std::optional<bool> completed,                  \
                                                       std::optional<PlannerTaskPriority> priority,    \
                                                       std::optional<QString> title) override;

// Four seeded tasks, fresh with every provider build.
class MockPlannerBackend final : public PlannerBackend {
public:
    explicit MockPlannerBackend(Clock &clock);
    CORVANELL_PLANNER_OPERATIONS

private:
    Clock &m_clock;
    QList<PlannerTask> m_tasks;
};

// Planner over Microsoft Graph. Bucket and priority are not carried to the
// service: new tasks go into the user's first plan, and updates change only
// the title and completion, guarded by the task's etag.
class RealPlannerBackend final : public PlannerBackend, private MsGraphBase {
public:
    RealPlannerBackend(GraphTokenSource tokens, GraphSettings settings);
    CORVANELL_PLANNER_OPERATIONS
};

#undef CORVANELL_PLANNER_OPERATIONS

extern const Provider<PlannerBackend> plannerBackendProvider;

} // namespace corvanell
