#include "core/auth/oauth_log.h"

namespace corvanell {

// Debug messages are off by default; info and above pass.
Q_LOGGING_CATEGORY(lcOAuth, "corvanell.oauth", QtInfoMsg)

} // namespace corvanell
