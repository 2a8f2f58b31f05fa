#pragma once

#include "core/utils/logger.h"

#include <qcoro/qcorotask.h>

namespace corvanell {

enum class Swallow {
    Logged,    // log the failure as an error line under the tag
    Silently,  // drop it without a line (one-shot migrations at start-up)
};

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
