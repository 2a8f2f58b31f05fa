#pragma once

#include "core/di/container.h"
#include "features/automation/models/schedule.h"

#include <QList>
#include <QObject>

namespace corvanell {

class ScheduleListNotifier;

// The next schedules to fire: the enabled ones by next fire time (one
// without a next fire time by its creation time), at most five; empty while
// the schedule list has not loaded. Follows every change of the list.
class UpcomingSchedules : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kLimit = 5;

    explicit UpcomingSchedules(ScheduleListNotifier &list, QObject *parent = nullptr);
    const QList<Schedule> &schedules() const { return m_schedules; }

    static QList<Schedule> upcoming(const QList<Schedule> &all);

Q_SIGNALS:
    void changed();

private:
    QList<Schedule> m_schedules;
};

extern const Provider<UpcomingSchedules> upcomingSchedulesProvider;

} // namespace corvanell
