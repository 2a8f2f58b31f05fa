/*
 * Defines the backend's logging category, which leaves debug messages off by default.
 */
#include "core/backend/backend_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcBackend, "corvanell.backend", QtInfoMsg)

} // namespace corvanell
