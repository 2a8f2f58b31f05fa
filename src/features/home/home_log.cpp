/*
 * Defines the home logging category, enabled from info level by default.
 */
#include "features/home/home_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcHome, "corvanell.home", QtInfoMsg)

} // namespace corvanell
