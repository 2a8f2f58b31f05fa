/*
 * Defines the auth logging category; by default debug messages are off.
 */
#include "features/auth/auth_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcAuth, "corvanell.auth", QtInfoMsg)

} // namespace corvanell
