#include "app/first_frame_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QQuickWindow>
#include <atomic>
#include <cstdio>
#include <memory>

namespace corvanell {

void markStartup(const char *step) {
    static const bool enabled = qEnvironmentVariableIsSet("CORVANELL_STARTUP_TIMELINE");
    if (!enabled) return;
    static QElapsedTimer clock;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!clock.isValid()) clock.start();
    std::fprintf(stderr, "startup %.1f %s\n", double(clock.nsecsElapsed()) / 1e6, step);
}

void reportFirstFrame(QQuickWindow *window) {
    const QByteArray mode = qgetenv("CORVANELL_FIRST_FRAME");
    if (!window || (mode.isEmpty() && !qEnvironmentVariableIsSet("CORVANELL_STARTUP_TIMELINE"))) return;
    auto reported = std::make_shared<std::atomic_bool>(false);
    // frameSwapped comes from the render thread when there is one.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported, mode, quit = mode == "quit"] {
            if (reported->exchange(true)) return;
            markStartup("first-frame");
            if (mode.isEmpty()) return;
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
            if (quit) QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace corvanell
