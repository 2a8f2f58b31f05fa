/*
 * Defines the session logging category; debug messages are off by default.
 */
#include "features/session/session_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcSession, "corvanell.session", QtInfoMsg)

} // namespace corvanell
