#pragma once

#include <QString>

namespace corvanell {

// Shows `text` in a small window titled `title` with an "OK" button and
// returns once the user has closed it. Built with Qt Quick, so it needs no
// widgets; the application object must exist.
void showFatalDialog(const QString &title, const QString &text);

} // namespace corvanell
