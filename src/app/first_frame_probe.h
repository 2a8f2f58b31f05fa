#pragma once

class QQuickWindow;

namespace corvanell {

// Start-up measurement (bench/startup): with CORVANELL_FIRST_FRAME set in the
// environment, the process writes the line "first-frame" to standard output
// once the window's first frame is out; with the value "quit" it then quits.
// Without the variable it does nothing.
void reportFirstFrame(QQuickWindow *window);

} // namespace corvanell
