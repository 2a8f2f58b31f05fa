/*
 * Defines the shared log category, which drops debug messages by default.
 */
#include "features/memory/memory_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcMemory, "corvanell.memory", QtInfoMsg)

} // namespace corvanell
