/*
 * Defines the automation logging category, with debug lines off by default.
 */
#include "features/automation/automation_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcAutomation, "corvanell.automation", QtInfoMsg)

} // namespace corvanell
