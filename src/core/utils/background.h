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
// the work threw. T must be default-constructible.
template <typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        auto finished = qCoro(&watcher, &QFutureWatcherBase::finished);
        co_await std::move(finished);
    }
    T result{};
    if (future.resultCount() > 0) result = future.result();  // rethrows the work's exception
    else future.waitForFinished();                          // likewise, when there is no result
    co_return result;
}

// Runs `work` (a callable taking nothing and returning a value) on the
// shared thread pool and resumes the caller on its own thread with the value.
// The work must own everything it reads: capture by value. What it throws is
// rethrown to the caller.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work) {
    using T = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {  // handed to the awaiting caller
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    T result = co_await awaitFuture(std::move(future));
    co_return result;
}

} // namespace corvanell
