/*
 * Defines the keyring logging category, quiet below info level by default.
 */
#include "core/storage/keyring_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcKeyring, "corvanell.keyring", QtInfoMsg)

} // namespace corvanell
