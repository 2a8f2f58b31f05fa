#include "core/utils/detach.h"

namespace corvanell {

namespace {
BackgroundFailureHook &hookRef() {
    static BackgroundFailureHook hook;
    return hook;
}

QCoro::Task<> guarded(QCoro::Task<> task, const char *tag, Swallow mode) {
    try {
        co_await std::move(task);
    } catch (...) {  // nobody awaits a detached task: logged and reported here
        if (mode == Swallow::Logged) {
            const QString error = currentExceptionText();
            AppLogger(tag).error(QStringLiteral("Unhandled failure in background task"), error);
            if (const auto &hook = hookRef()) hook(tag, error);
        }
    }
}
} // namespace

BackgroundFailureHook setBackgroundFailureHook(BackgroundFailureHook hook) {
    auto previous = std::move(hookRef());
    hookRef() = std::move(hook);
    return previous;
}

void detach(QCoro::Task<> task, const char *tag, Swallow mode) {
    // Dropping the returned task is fine: the coroutine frame frees itself
    // when it finishes.
    (void)guarded(std::move(task), tag, mode);
}

} // namespace corvanell
