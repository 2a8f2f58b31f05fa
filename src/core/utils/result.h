#pragma once

#include <QString>
#include <cassert>
#include <utility>
#include <variant>

namespace corvanell {

// What kind of thing went wrong; callers branch on it, the user reads `userText`.
enum class FailureKind {
    auth,          // the key or session was refused (401, 403)
    rateLimited,   // too many requests (429)
    unavailable,   // the service is down or overloaded (5xx)
    rejected,      // the service refused the request itself (other 4xx)
    network,       // no connection, or it dropped
    timeout,       // nothing moved for too long
    invalidReply,  // an answer arrived but could not be read
    unexpected,    // anything else (an exception, a bug)
};

// Why an operation produced no value. `userText` is a sentence fit to show
// (it may be empty when there is nothing useful to say); `detail` is for the
// log only and never shown.
struct Failure {
    FailureKind kind = FailureKind::unexpected;
    QString userText;
    QString detail;

    // The user's sentence, else the detail, else "unknown error"; never empty.
    QString describe() const {
        if (!userText.isEmpty()) return userText;
        if (!detail.isEmpty()) return detail;
        return QStringLiteral("unknown error");
    }
    bool operator==(const Failure &) const = default;
};

// The value of an operation, or why there is none. A failure's text is never
// a value: code that keeps or stores the value checks `ok()` first, and a
// screen that shows failures reads `failure().userText`.
//
//   Result<QString> answer = co_await llm->chat(std::move(request));
//   if (!answer) return log.warning(answer.failure().userText);
//   store(*answer);
//
// A layer whose callers need more than a `Failure` (the transport's status
// and body, say) names its own failure type `E`.
template <typename T, typename E = Failure>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when `ok()`.
    const T &value() const & {
        assert(ok());
        return std::get<0>(m_state);
    }
    T &value() & {
        assert(ok());
        return std::get<0>(m_state);
    }
    T &&value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }

    // Only when not `ok()`.
    const E &failure() const {
        assert(!ok());
        return std::get<1>(m_state);
    }

    T valueOr(T fallback) const & { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> m_state;
};

} // namespace corvanell
