/*
 * Defines the agent teams' logging category; debug messages are off by default.
 */
#include "features/agent_teams/agent_teams_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcAgentTeams, "corvanell.agent_teams", QtInfoMsg)

} // namespace corvanell
