#pragma once

#include <QString>
#include <optional>

namespace corvanell {

// Turns a backend error text into the line the sign-in screen shows: known
// failures get a plain sentence, anything else is shown as it arrived.
std::optional<QString> humaniseAuthError(const std::optional<QString> &text);

} // namespace corvanell
