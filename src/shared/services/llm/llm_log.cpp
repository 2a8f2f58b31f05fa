/*
 * Defines the lcLlm logging category, with debug messages off by default.
 */
#include "shared/services/llm/llm_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcLlm, "corvanell.llm", QtInfoMsg)

} // namespace corvanell
