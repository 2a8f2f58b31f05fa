/*
 * Defines the analytics logging category, with debug messages off by default.
 */
#include "features/analytics/analytics_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcAnalytics, "corvanell.analytics", QtInfoMsg)

} // namespace corvanell
