#include "core/utils/detach.h"

namespace corvanell {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, const char *tag, Swallow mode) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (mode == Swallow::Logged) {
            AppLogger(tag).error(QStringLiteral("Unhandled failure in background task"),
                                 currentExceptionText());
        }
    }
}
} // namespace

void detach(QCoro::Task<> task, const char *tag, Swallow mode) {
    // Dropping the returned task is fine: the coroutine frame frees itself
    // when it finishes.
    (void)guarded(std::move(task), tag, mode);
}

} // namespace corvanell
