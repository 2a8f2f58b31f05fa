/*
 * Defines the network log category; its debug messages are off by default.
 */
#include "core/network/network_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcNetwork, "corvanell.network", QtInfoMsg)

} // namespace corvanell
