#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanell {

enum class ScheduleType { cron, interval, heartbeat, webhook };

// A scheduled automation: an agent runs a task prompt on a timer expression.
struct Schedule {
    QString id;
    QString agentId;  // the agent that runs it
    QString name;
    QString expression;
    QString taskPrompt;
    bool enabled = true;
    qint64 runCount = 0;
    ScheduleType type = ScheduleType::cron;
    std::optional<QDateTime> nextFireAt;
    QDateTime createdAt;

    // "cron: 0 9 * * *", "every 15m", "heartbeat every 30s", "on webhook: deploy".
    QString frequencyLabel() const {
        switch (type) {
        case ScheduleType::cron: return QStringLiteral("cron: ") + expression;
        case ScheduleType::interval: return QStringLiteral("every ") + expression;
        case ScheduleType::heartbeat: return QStringLiteral("heartbeat every ") + expression + QStringLiteral("s");
        case ScheduleType::webhook: return QStringLiteral("on webhook: ") + expression;
        }
        return expression;
    }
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
