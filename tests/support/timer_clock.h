#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace corvanell::test {

// A clock whose time moves only when told, with timers: `callAfter` waits
// until `advance` carries the time past its delay, and is dropped when its
// context goes first (as a real timer owned by the context would be).
// `sleep` completes at once, moving the time on.
class TimerClock final : public Clock {
public:
    explicit TimerClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000)) : m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override {
        m_now = m_now.addMSecs(delay.count());
        co_return;
    }
    void callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override {
        m_timers.push_back({m_now.addMSecs(delay.count()), m_sequence++, QPointer<QObject>(context), std::move(fn)});
    }

    // Moves the time on, calling every due timer whose context lives, in time order.
    void advance(std::chrono::milliseconds by) {
        const QDateTime target = m_now.addMSecs(by.count());
        for (;;) {
            auto due = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer &a, const Timer &b) {
                return a.at < b.at || (a.at == b.at && a.sequence < b.sequence);
            });
            if (due == m_timers.end() || due->at > target) break;
            Timer timer = std::move(*due);
            m_timers.erase(due);
            m_now = timer.at;
            if (timer.context) timer.fn();
        }
        m_now = target;
    }
    void set(const QDateTime &t) { m_now = t; }

    // Timers still waiting whose context lives.
    int pending() const {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer &t) { return !t.context.isNull(); }));
    }

private:
    struct Timer {
        QDateTime at;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    QDateTime m_now;
    quint64 m_sequence = 0;
    std::vector<Timer> m_timers;
};

} // namespace corvanell::test
