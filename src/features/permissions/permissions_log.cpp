/*
 * Defines the permissions feature's log category, with debug messages off by default.
 */
#include "features/permissions/permissions_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcPermissions, "corvanell.permissions", QtInfoMsg)

} // namespace corvanell
