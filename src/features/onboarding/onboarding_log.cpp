/*
 * Defines the onboarding log category; debug messages are off by default.
 */
#include "features/onboarding/onboarding_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcOnboarding, "corvanell.onboarding", QtInfoMsg)

} // namespace corvanell
