/*
 * Builds delayed calls on the event loop in two ways. The base clock detaches a coroutine that
 * awaits its own virtual sleep, so a clock that defines only its time and sleep gets callAfter
 * too; the system clock uses a QTimer parented to the context.
 */
#include "core/utils/clock.h"

#include "core/utils/detach.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace corvanell {

namespace {
// Holds the started wait and the context, never the clock.
QCoro::Task<> callWhenDone(QCoro::Task<> wait, QPointer<QObject> context, std::function<void()> fn) {
    co_await std::move(wait);
    // The QPointer turns null once the context is destroyed, so a wait that outlives it ends
    // without the call.
    if (context) fn();
}
} // namespace

void Clock::callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) {
    detach(callWhenDone(sleep(delay), QPointer<QObject>(context), std::move(fn)), "Clock");
}

void SystemClock::callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) {
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn = std::move(fn)] {
        // Deferred, because this lambda and its fn belong to the timer's connection and are still
        // running.
        timer->deleteLater();
        fn();
    });
    timer->start(delay);
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }
qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

} // namespace corvanell
