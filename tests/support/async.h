#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <qcoro/qcorotask.h>

namespace corvanell::test {

// How long test::await waits by default before it gives up on a task.
inline constexpr std::chrono::milliseconds kAwaitTimeout{30000};

// Thrown by test::await when the task did not finish in time; a test that
// lets it escape fails with its message.
class AwaitTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// What the awaiting coroutine reports back. Shared, because a task that
// outlives its deadline may still finish after test::await has returned.
template <class T>
struct AwaitState {
    QEventLoop *loop = nullptr;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
};

template <class T>
QCoro::Task<> awaitInto(std::shared_ptr<AwaitState<T>> state, QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result.emplace(true);
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) state->loop->quit();
}
} // namespace detail

// Runs the event loop until the task completes and gives its result, or
// rethrows what it threw. A task still running after `timeout` throws
// AwaitTimeout, so a test that waits forever fails instead of hanging. (
// QCoro::waitFor never returns from a task that throws, so it is not used.)
template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = kAwaitTimeout) {
    auto state = std::make_shared<detail::AwaitState<T>>();
    QEventLoop loop;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    auto running = detail::awaitInto<T>(state, std::move(task));
    if (!state->done) {
        state->loop = &loop;
        deadline.start(timeout);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        throw AwaitTimeout("test::await: the task did not finish within " + std::to_string(timeout.count()) +
                           " ms" + (timedOut ? "" : " (the event loop was left early)"));
    }
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->result);
}

// Spins the event loop until `done()` holds or the time is up; returns done().
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued work (deleteLater, posted events, ready coroutines) run.
inline void drainEvents(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace corvanell::test
