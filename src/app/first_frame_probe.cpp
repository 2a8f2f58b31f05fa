/*
 * Records named start-up steps, prints them with time and memory when the environment asks for it,
 * and reports a window's first swapped frame. Steps are kept even when printing is off. One mutex
 * guards the list and another the clock and output, so steps can be marked from several threads.
 */
#include "app/first_frame_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QQuickWindow>
#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace corvanell {

namespace {
QMutex g_marksMutex;
QList<QByteArray> &marks() {
    static QList<QByteArray> steps;
    return steps;
}
} // namespace

QList<QByteArray> startupMarks() {
    QMutexLocker lock(&g_marksMutex);
    return marks();
}

void markStartup(const char *step) {
    {
        QMutexLocker lock(&g_marksMutex);
        marks().append(QByteArray(step));
    }
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool enabled = qEnvironmentVariableIsSet("CORVANELL_STARTUP_TIMELINE");
    if (!enabled) return;
    static QElapsedTimer clock;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // Times count from the first printed step, which itself shows about 0.
    if (!clock.isValid()) clock.start();
    // Resident memory now, in KiB (statm counts pages).
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    // With 4096-byte pages, 2500 resident pages print as 10000.
    std::fprintf(stderr, "startup %.1f %s rss=%ld\n", double(clock.nsecsElapsed()) / 1e6, step, resident * (sysconf(_SC_PAGESIZE) / 1024));
}

void reportFirstFrame(QQuickWindow *window) {
    const QByteArray mode = qgetenv("CORVANELL_FIRST_FRAME");
    if (!window || (mode.isEmpty() && !qEnvironmentVariableIsSet("CORVANELL_STARTUP_TIMELINE"))) return;
    auto reported = std::make_shared<std::atomic_bool>(false);
    // frameSwapped comes from the render thread when there is one.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported, mode, quit = mode == "quit"] {
            // The signal comes with every frame; the exchange lets only the first one through.
            if (reported->exchange(true)) return;
            markStartup("first-frame");
            if (mode.isEmpty()) return;
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
            // Queued, so that `quit` runs on the application's thread even when this runs on the
            // render thread.
            if (quit) QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace corvanell
