/*
 * Defines the logging category for MCP messages, with debug output off by default.
 */
#include "core/mcp/mcp_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcMcp, "corvanell.mcp", QtInfoMsg)

} // namespace corvanell
