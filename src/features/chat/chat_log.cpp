/*
 * Defines the chat logging category, with debug messages off by default.
 */
#include "features/chat/chat_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcChat, "corvanell.chat", QtInfoMsg)

} // namespace corvanell
