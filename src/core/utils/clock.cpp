#include "core/utils/clock.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace corvanell {

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

} // namespace corvanell
