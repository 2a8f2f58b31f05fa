#include "features/automation/services/scheduler_service.h"

#include "core/utils/logger.h"
#include "features/automation/automation_log.h"

namespace corvanell {

namespace {
const AppLogger schedulerServiceLog(lcAutomation, "Scheduler");
}

QCoro::Task<> SchedulerService::bootstrap() {
    // Schedules cannot be stored yet, so there is nothing to arm.
    m_armed = 0;
    schedulerServiceLog.info(QStringLiteral("Scheduler bootstrapped with %1 timers").arg(m_armed));
    co_return;
}

} // namespace corvanell
