#pragma once

#include "core/di/container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Arms a timer for every enabled stored schedule. Start-up awaits bootstrap
// once the chat database is open; failures are not caught here.
class SchedulerService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<> bootstrap();
    int armedTimers() const { return m_armed; }

private:
    int m_armed = 0;
};

inline const Provider<SchedulerService> schedulerServiceProvider{
    "schedulerService", perUser, [](Ref &) { return std::make_unique<SchedulerService>(); }};

} // namespace corvanell
