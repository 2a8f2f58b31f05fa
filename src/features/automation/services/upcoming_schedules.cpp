/*
 * Keeps a short, sorted copy of the schedule list, computed at construction and again on each
 * change signal.
 */
#include "features/automation/services/upcoming_schedules.h"

#include "features/automation/services/schedule_run_stream.h"

#include <algorithm>

namespace corvanell {

const Provider<UpcomingSchedules> upcomingSchedulesProvider{"upcomingSchedules", perUser, [](Ref &ref) {
    return std::make_unique<UpcomingSchedules>(ref.watch(scheduleListProvider));
}};

UpcomingSchedules::UpcomingSchedules(ScheduleListNotifier &list, QObject *parent)
    : QObject(parent), m_schedules(upcoming(list.schedules())) {
    // With `this` as context, Qt drops the connection when this object is destroyed, so the lambda
    // cannot run on it afterwards.
    connect(&list, &ScheduleListNotifier::changed, this, [this, &list] {
        m_schedules = upcoming(list.schedules());
        Q_EMIT changed();
    });
}

QList<Schedule> UpcomingSchedules::upcoming(const QList<Schedule> &all) {
    QList<Schedule> enabled;
    for (const auto &s : all)
        if (s.enabled) enabled.append(s);
    // Stable, so schedules with equal times keep their list order, which also decides who stays at
    // the cut.
    std::stable_sort(enabled.begin(), enabled.end(), [](const Schedule &a, const Schedule &b) {
        return a.nextFireAt.value_or(a.createdAt) < b.nextFireAt.value_or(b.createdAt);
    });
    if (enabled.size() > kLimit) enabled.resize(kLimit);
    return enabled;
}

} // namespace corvanell
