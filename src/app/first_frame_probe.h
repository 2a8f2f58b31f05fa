#pragma once

#include <QByteArray>
#include <QList>

class QQuickWindow;

namespace corvanell {

// Start-up measurement (bench/startup): with CORVANELL_FIRST_FRAME set in the
// environment, the process writes the line "first-frame" to standard output
// once the window's first frame is out; with the value "quit" it then quits.
// Without the variable it does nothing.
void reportFirstFrame(QQuickWindow *window);

// With CORVANELL_STARTUP_TIMELINE set, writes "startup <ms> <step>" to
// standard error: the milliseconds since the first call (main marks "main").
// The first frame is marked "first-frame". Without the variable it does
// nothing.
void markStartup(const char *step);
// The steps marked so far in this process, in order (kept whether or not the
// timeline is written; tests compare them with the start-up plan).
QList<QByteArray> startupMarks();

} // namespace corvanell
