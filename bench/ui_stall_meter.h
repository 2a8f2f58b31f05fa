#pragma once
// How long the UI thread stays away from its event loop: every stretch from
// the loop waking up to it going back to sleep is one stall. A user meets
// such a stretch as a frozen window (no input, no frame on the basic render
// loop). Header-only, Qt only, for benchmarks that drive a window.
//
//   UiStallMeter meter;          // on the UI thread, starts measuring
//   ... drive the window ...
//   meter.report(state, "send"); // send_longest_stall_ms, send_stalls_over_16ms
//
// A benchmark that meters each of its iterations keeps their figures in a
// UiStallTally:
//
//   UiStallTally stalls;
//   for (auto _ : state) { UiStallMeter meter; ...; meter.stop(); stalls.add(meter); }
//   stalls.report(state);       // longest_stall_ms (the longest of all), stalls_over_16ms (summed)
//   stalls.reportMedian(state); // longest_stall_ms_median (of each one's longest), stalls_over_16ms
#include <QAbstractEventDispatcher>
#include <QChildEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QMetaObject>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

class UiStallMeter {
public:
    explicit UiStallMeter(double thresholdMs = 16.0) : m_thresholdMs(thresholdMs), m_events(this) {
        m_clock.start();
        auto *dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { wake(); });
        m_asleep = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { endStretch(); });
        // The glib dispatcher (Qt's default on Linux) does not say when it
        // wakes: it emits `awake` only for a pass that may not sleep, and
        // the events it then delivers (timers, queued calls, frames) come
        // after no signal at all. The first event delivered after a sleep
        // marks the wake-up instead (an application-wide filter sees every
        // event of the UI thread).
        QCoreApplication::instance()->installEventFilter(&m_events);
        // Measuring starts inside a stretch (the caller's own code runs now).
        m_busySince = m_clock.nsecsElapsed();
    }
    ~UiStallMeter() { stop(); }
    UiStallMeter(const UiStallMeter &) = delete;
    UiStallMeter &operator=(const UiStallMeter &) = delete;

    // Ends measuring; the stretch in progress counts up to now.
    void stop() {
        if (!m_awake) return;
        QObject::disconnect(m_awake);
        QObject::disconnect(m_asleep);
        QCoreApplication::instance()->removeEventFilter(&m_events);
        m_awake = {};
        endStretch();
    }
    void restart() {
        m_longestMs = 0;
        m_over = 0;
        m_stretches = 0;
        m_busySince = m_clock.nsecsElapsed();
    }

    double longestMs() const { return m_longestMs; }
    int stallsOverThreshold() const { return m_over; }
    // Runs `work`, a call the benchmark makes itself: it keeps the UI thread
    // away from its loop, so it counts inside the stretch in progress.
    template <class Work>
    void measure(Work work) {
        if (m_busySince < 0) m_busySince = m_clock.nsecsElapsed();
        work();
    }
    int stretches() const { return m_stretches; }

    // Writes `<prefix>_longest_stall_ms` and `<prefix>_stalls_over_16ms`
    // into a Google Benchmark state's counters (any type with `counters`).
    template <class State>
    void report(State &state, const std::string &prefix = {}) const {
        const std::string p = prefix.empty() ? std::string() : prefix + "_";
        state.counters[p + "longest_stall_ms"] = m_longestMs;
        state.counters[p + "stalls_over_16ms"] = m_over;
    }

private:
    class EventSeen : public QObject {
    public:
        explicit EventSeen(UiStallMeter *meter) : m_meter(meter) {}
        bool eventFilter(QObject *receiver, QEvent *event) override {
            m_meter->wake();
            if (m_meter->m_explain) m_meter->note(receiver, event);
            return false;
        }

    private:
        UiStallMeter *m_meter;
    };
    void wake() {
        if (m_busySince < 0) m_busySince = m_clock.nsecsElapsed();
    }
    void endStretch() {
        if (m_busySince < 0) return;
        const qint64 now = m_clock.nsecsElapsed();
        const double ms = double(now - m_busySince) / 1e6;
        ++m_stretches;
        m_longestMs = std::max(m_longestMs, ms);
        if (ms > m_thresholdMs) {
            ++m_over;
            if (m_explain) explain(ms, now);
        }
        m_busySince = -1;
        m_seen.clear();
    }

    // CORVANELL_BENCH_STALLS=1: each stall over the threshold is printed
    // with the events it delivered that were followed by the longest gaps
    // (an event's own time, its nested events included, or the stretch's
    // code between events), to tell which timer, queued call or frame it was.
    struct Seen {
        qint64 at;
        int type;
        std::string receiver;
    };
    void note(QObject *receiver, QEvent *event) {
        if (m_seen.size() >= 4096) return;
        std::string name = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty()) name += " \"" + receiver->objectName().toStdString() + "\"";
        if (event->type() == QEvent::ChildAdded)
            if (QObject *child = static_cast<QChildEvent *>(event)->child())
                name += std::string(" (child ") + child->metaObject()->className() + ")";
        m_seen.push_back({m_clock.nsecsElapsed(), int(event->type()), std::move(name)});
    }
    void explain(double ms, qint64 now) {
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        // The stall's end on CLOCK_MONOTONIC, to find it in a profile
        // (`perf record -k CLOCK_MONOTONIC`).
        std::fprintf(stderr, "stall %.1f ms (%zu events), ended at %ld.%09ld\n", ms, m_seen.size(), long(mono.tv_sec),
                     long(mono.tv_nsec));
        std::vector<std::pair<double, size_t>> gaps;
        for (size_t i = 0; i < m_seen.size(); ++i) {
            const qint64 end = i + 1 < m_seen.size() ? m_seen[i + 1].at : now;
            gaps.emplace_back(double(end - m_seen[i].at) / 1e6, i);
        }
        if (!m_seen.empty())
            std::fprintf(stderr, "  %.1f ms before the first event\n", double(m_seen[0].at - m_busySince) / 1e6);
        std::sort(gaps.begin(), gaps.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (size_t k = 0; k < gaps.size() && k < 5; ++k) {
            const Seen &e = m_seen[gaps[k].second];
            std::fprintf(stderr, "  %.1f ms after event %d to %s\n", gaps[k].first, e.type, e.receiver.c_str());
        }
    }

    double m_thresholdMs;
    QElapsedTimer m_clock;
    qint64 m_busySince = -1;
    double m_longestMs = 0;
    int m_over = 0;
    int m_stretches = 0;
    bool m_explain = qEnvironmentVariableIsSet("CORVANELL_BENCH_STALLS");
    std::vector<Seen> m_seen;
    QMetaObject::Connection m_awake, m_asleep;
    EventSeen m_events;
};

// What the meters of a benchmark's iterations saw: each one's longest stall,
// and their stalls over the threshold, summed.
class UiStallTally {
public:
    // Takes a stopped meter's figures.
    void add(const UiStallMeter &meter) {
        m_longest.push_back(meter.longestMs());
        m_over += meter.stallsOverThreshold();
    }

    // The longest stall of all iterations.
    double longestMs() const { return m_longest.empty() ? 0 : *std::max_element(m_longest.begin(), m_longest.end()); }
    // The median of the iterations' longest stalls (of an even count, the
    // mean of the middle two).
    double medianLongestMs() const {
        if (m_longest.empty()) return 0;
        std::vector<double> v = m_longest;
        std::sort(v.begin(), v.end());
        const size_t mid = v.size() / 2;
        return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
    }
    int stallsOverThreshold() const { return m_over; }

    // Writes `longest_stall_ms` (the longest of all) and `stalls_over_16ms`.
    template <class State>
    void report(State &state) const {
        state.counters["longest_stall_ms"] = longestMs();
        state.counters["stalls_over_16ms"] = m_over;
    }
    // Writes `longest_stall_ms_median` and `stalls_over_16ms`.
    template <class State>
    void reportMedian(State &state) const {
        state.counters["longest_stall_ms_median"] = medianLongestMs();
        state.counters["stalls_over_16ms"] = m_over;
    }

private:
    std::vector<double> m_longest;
    int m_over = 0;
};

// Waits as the app's own event loop does, asleep until something happens
// (a poll every 5 ms), so the meter sees the UI thread idle between events.
// (A wait that keeps calling processEvents never lets the loop block: the
// meter would count the whole wait as one stall.)
template <class Pred>
bool waitAsleepUntil(Pred done, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets the event loop go to sleep once, ending the stretch in progress: a
// user's actions come with idle time between them.
inline void idleOnce() {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace corvanell::bench {
using ::UiStallMeter;
using ::UiStallTally;
using ::waitAsleepUntil;
using ::idleOnce;
} // namespace corvanell::bench
