/*
 * Defines the briefings logging category, with debug lines off by default.
 */
#include "features/briefings/briefings_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcBriefings, "corvanell.briefings", QtInfoMsg)

} // namespace corvanell
