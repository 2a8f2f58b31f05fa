/*
 * Defines the settings logging category, with debug output off by default.
 */
#include "features/settings/settings_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcSettings, "corvanell.settings", QtInfoMsg)

} // namespace corvanell
