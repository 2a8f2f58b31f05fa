/*
 * Defines the canvas logging category, with debug lines off by default.
 */
#include "features/canvas/canvas_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcCanvas, "corvanell.canvas", QtInfoMsg)

} // namespace corvanell
