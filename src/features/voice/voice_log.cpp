/*
 * Defines the voice logging category, with debug output off by default.
 */
#include "features/voice/voice_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcVoice, "corvanell.voice", QtInfoMsg)

} // namespace corvanell
