/*
 * Defines the agents feature's logging category, with debug messages off by default.
 */
#include "features/agents/agents_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcAgents, "corvanell.agents", QtInfoMsg)

} // namespace corvanell
