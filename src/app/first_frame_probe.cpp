#include "app/first_frame_probe.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <atomic>
#include <cstdio>
#include <memory>

namespace corvanell {

void reportFirstFrame(QQuickWindow *window) {
    const QByteArray mode = qgetenv("CORVANELL_FIRST_FRAME");
    if (mode.isEmpty() || !window) return;
    auto reported = std::make_shared<std::atomic_bool>(false);
    // frameSwapped comes from the render thread when there is one.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported, quit = mode == "quit"] {
            if (reported->exchange(true)) return;
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
            if (quit) QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace corvanell
