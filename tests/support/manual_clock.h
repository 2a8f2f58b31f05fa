#pragma once

#include "core/utils/clock.h"

#include <QList>
#include <chrono>

namespace corvanell::test {

// A clock whose time only moves when told. `sleep` records the delay, moves
// the time forward by it and completes at once, so code that waits can be
// tested without waiting.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advance(std::chrono::milliseconds d) { m_now = m_now.addMSecs(d.count()); }
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override {
        m_sleeps.append(delay);
        advance(delay);
        co_return;
    }
    // Records the delay like `sleep`, moves the time on and calls at once.
    void callAfter(std::chrono::milliseconds delay, QObject *, std::function<void()> fn) override {
        m_sleeps.append(delay);
        advance(delay);
        fn();
    }
    const QList<std::chrono::milliseconds> &sleeps() const { return m_sleeps; }

private:
    QDateTime m_now;
    QList<std::chrono::milliseconds> m_sleeps;
};

} // namespace corvanell::test
