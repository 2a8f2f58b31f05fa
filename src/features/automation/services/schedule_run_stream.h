#pragma once

#include "core/di/container.h"
#include "features/automation/models/schedule.h"

#include <QList>
#include <QObject>

namespace corvanell {

// The broadcast of schedule runs: every firing publishes one run.
class ScheduleRunStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void publish(const ScheduleRun &run) { Q_EMIT runPublished(run); }

Q_SIGNALS:
    void runPublished(const corvanell::ScheduleRun &run);
};

inline const Provider<ScheduleRunStream> latestRunStreamProvider{
    "latestRunStream", perUser, [](Ref &) { return std::make_unique<ScheduleRunStream>(); }};

// The stored schedules as far as they are loaded (empty until then).
class ScheduleListNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QList<Schedule> &schedules() const { return m_schedules; }
    void setSchedules(QList<Schedule> schedules) {
        m_schedules = std::move(schedules);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QList<Schedule> m_schedules;
};

inline const Provider<ScheduleListNotifier> scheduleListProvider{
    "scheduleList", perUser, [](Ref &) { return std::make_unique<ScheduleListNotifier>(); }};

} // namespace corvanell
