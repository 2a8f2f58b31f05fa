/*
 * Defines the workspace's logging category; debug messages are off by default.
 */
#include "features/workspace/workspace_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcWorkspace, "corvanell.workspace", QtInfoMsg)

} // namespace corvanell
