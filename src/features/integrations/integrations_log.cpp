/*
 * Defines the logging category shared by the integrations code, with debug output off by default.
 */
#include "features/integrations/integrations_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcIntegrations, "corvanell.integrations", QtInfoMsg)

} // namespace corvanell
