#pragma once

#include "core/utils/logger.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvanell {

enum class Swallow {
    Logged,    // log the failure as an error line under the tag
    Silently,  // drop it without a line (one-shot migrations at start-up)
};

// Called for every failure that a detached task logs (Swallow::Logged), after
// the log line; the crash reporter installs one. Returns the previous hook.
using BackgroundFailureHook = std::function<void(const char *tag, const QString &error)>;
BackgroundFailureHook setBackgroundFailureHook(BackgroundFailureHook hook);

// Starts a task that nobody awaits ("without waiting" in the design). It runs
// until its first suspension right away, then on the event loop; anything it
// throws is caught here, so no exception ever escapes a detached coroutine.
void detach(QCoro::Task<> task, const char *tag, Swallow mode = Swallow::Logged);

// Same, for a task whose result nobody wants.
template <class T>
void detach(QCoro::Task<T> task, const char *tag, Swallow mode = Swallow::Logged) {
    detach([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), tag, mode);
}

} // namespace corvanell
