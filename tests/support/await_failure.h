#pragma once

#include "support/async.h"

#include <exception>
#include <optional>

namespace corvanell::test {

// Runs a task that is expected to throw and gives what it threw (null when
// it completed). QCoro::waitFor does not hand exceptions back, so the task
// is wrapped in one that catches.
template <class T>
std::exception_ptr awaitFailure(QCoro::Task<T> task) {
    struct Outcome {
        std::exception_ptr failure;
    };
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            co_await std::move(t);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        co_return outcome;
    };
    return await(wrapped(std::move(task))).failure;
}

// Whether the task threw an E.
template <class E, class T>
bool awaitThrows(QCoro::Task<T> task) {
    const std::exception_ptr e = awaitFailure(std::move(task));
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace corvanell::test
