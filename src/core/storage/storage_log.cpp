/*
 * Defines the storage log category, with debug messages off by default.
 */
#include "core/storage/storage_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcStorage, "corvanell.storage", QtInfoMsg)

} // namespace corvanell
