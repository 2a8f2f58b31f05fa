#pragma once

#include <QDateTime>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The one way the system reads the time and waits. Tests swap in a
// `ManualClock` (tests/support) to set the time and finish waits at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;               // local time
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Completes after `delay` of this clock's time.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay) = 0;
};

// Wall-clock time and real timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override;
};

} // namespace corvanell

#include "core/di/container.h"

namespace corvanell {
inline const Provider<Clock> clockProvider{"clock", [](Ref &) -> std::unique_ptr<Clock> {
    return std::make_unique<SystemClock>();
}};
} // namespace corvanell
