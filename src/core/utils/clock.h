#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The one way the system reads the time and waits. Tests swap in a
// `ManualClock` (tests/support) to set the time and finish waits at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;               // local time
    // Milliseconds since the epoch: the same instant as `now()`.
    virtual qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Completes after `delay` of this clock's time.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay) = 0;
    // Calls `fn` once `delay` of this clock's time has passed, unless
    // `context` is destroyed first. This default waits with `sleep` and only
    // skips the call; clocks with real timers stop the wait with `context`.
    virtual void callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn);
};

// Wall-clock time and real timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    // Without a local date in between: making one looks up the time zone
    // (glibc checks its file at each call), and a streamed reply asks the
    // time at every hand-off.
    qint64 nowMs() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override;
    // A timer owned by `context`: destroying the context cancels it.
    void callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override;
};

} // namespace corvanell

#include "core/di/container.h"

namespace corvanell {
inline const Provider<Clock> clockProvider{"clock", [](Ref &) -> std::unique_ptr<Clock> {
    return std::make_unique<SystemClock>();
}};
} // namespace corvanell
