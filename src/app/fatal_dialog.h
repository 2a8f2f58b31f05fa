#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Shows `text` in a small window titled `title` with an "OK" button and
// completes once the user has closed it. Built with Qt Quick, so it needs no
// widgets; the application object must exist and its event loop run. Closing
// it does not end the event loop: the caller does, with its exit code.
QCoro::Task<> showFatalDialog(QString title, QString text);

} // namespace corvanell
