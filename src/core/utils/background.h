#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace corvanell {

// Waits for a future without blocking the caller's thread: the watcher
// reports through the caller's event loop, so a future that ends before the
// wait begins still resumes it. Gives the future's result, or rethrows what
// the work threw. T must be default-constructible (or void).
template <typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        auto finished = qCoro(&watcher, &QFutureWatcherBase::finished);
        co_await std::move(finished);
    }
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();  // rethrows the work's exception
    } else {
        T result{};
        if (future.resultCount() > 0) result = future.result();  // rethrows the work's exception
        else future.waitForFinished();                          // likewise, when there is no result
        co_return result;
    }
}

// The one way this system runs work off the UI thread: the shared thread
// pool. Dedicated threads exist only where something must live on one
// thread for long (a worker owning a database connection, say), each with
// its reason beside it.
//
// Starts `work` (a callable taking nothing) on the shared thread pool now.
// The future gives its value, or rethrows what it threw. The work must own
// everything it reads: capture by value. For work nobody awaits (a cache
// written for the next start) or that a caller without an event loop waits
// for; a coroutine awaits `runInBackground` instead.
template <typename Work>
QFuture<std::invoke_result_t<Work>> startInBackground(Work work) {
    using T = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) work();
            else promise->addResult(work());
        } catch (...) {  // handed to whoever waits for the future
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Runs `work` on the shared thread pool (see startInBackground) and resumes
// the caller on its own thread with the value; what the work throws is
// rethrown to the caller.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work) {
    using T = std::invoke_result_t<Work>;
    QFuture<T> future = startInBackground(std::move(work));
    if constexpr (std::is_void_v<T>) {
        co_await awaitFuture(std::move(future));
    } else {
        T result = co_await awaitFuture(std::move(future));
        co_return result;
    }
}

} // namespace corvanell
