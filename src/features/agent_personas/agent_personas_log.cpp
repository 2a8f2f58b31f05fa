/*
 * Defines the logging category for the agent personas feature.
 */
#include "features/agent_personas/agent_personas_log.h"

namespace corvanell {

// With QtInfoMsg as the threshold, debug messages in this category stay off until a logging rule
// turns them on; info and above are printed by default.
Q_LOGGING_CATEGORY(lcAgentPersonas, "corvanell.agent_personas", QtInfoMsg)

} // namespace corvanell
