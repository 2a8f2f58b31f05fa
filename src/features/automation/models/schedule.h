#pragma once

#include <QDateTime>
#include <QString>

namespace corvanell {

// A scheduled automation: an agent runs a task prompt on a timer expression.
struct Schedule {
    QString id;
    QString agentId;  // the agent that runs it
    QString name;
    QString expression;
    QString taskPrompt;
    bool enabled = true;
    qint64 runCount = 0;
};

enum class ScheduleRunStatus { success, error, skipped };

// One firing of a schedule, whatever its outcome.
struct ScheduleRun {
    QString id;
    QString scheduleId;
    QDateTime firedAt;
    ScheduleRunStatus status = ScheduleRunStatus::success;
    QString output;
};

} // namespace corvanell
