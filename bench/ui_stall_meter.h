#pragma once
// A meter of the UI thread's stalls while a benchmark drives it: a timer on
// that thread ticks as often as the event loop lets it, and every gap between
// two ticks (or between the start and the first tick) is the time the loop
// could not answer, the time a user's input or a frame waits. It reports the
// longest gap and how many gaps passed one frame (16 ms).
//
//   UiStallMeter meter;            // starts measuring
//   ...drive the app, spinning the event loop...
//   meter.stop();
//   meter.report(state);           // longest_stall_ms, stalls_over_16ms
//
// Work that runs without returning to the event loop (a synchronous call the
// benchmark makes itself) counts only when the loop is spun afterwards, so
// wrap such a call in `measure`, which times it as a stall of its own.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

namespace corvanell::bench {

class UiStallMeter : public QObject {
public:
    static constexpr double kFrameMs = 16.0;

    explicit UiStallMeter(QObject *parent = nullptr) : QObject(parent) {
        m_timer.setInterval(0);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        start();
    }

    void start() {
        m_since.start();
        m_timer.start();
    }
    void stop() {
        tick();
        m_timer.stop();
    }

    // Times `work`, a call that keeps the UI thread busy until it returns.
    template <class Work>
    void measure(Work work) {
        tick();
        work();
        tick();
    }

    double longestMs() const { return m_longestMs; }
    int overFrame() const { return m_overFrame; }

    // Adds the counters to a benchmark's results, with an optional prefix.
    void report(benchmark::State &state, const std::string &prefix = {}) const {
        state.counters[prefix + "longest_stall_ms"] = m_longestMs;
        state.counters[prefix + "stalls_over_16ms"] = m_overFrame;
    }

private:
    void tick() {
        const double gap = double(m_since.nsecsElapsed()) / 1e6;
        m_since.restart();
        m_longestMs = std::max(m_longestMs, gap);
        if (gap > kFrameMs) ++m_overFrame;
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longestMs = 0;
    int m_overFrame = 0;
};

} // namespace corvanell::bench
