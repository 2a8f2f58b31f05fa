#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Limits on one run of the PDF worker (pdf_worker_protocol.h).
struct PdfWorkerLimits {
    // Wall-clock time, after which the worker is killed.
    std::chrono::milliseconds time{30'000};
    // Address space the worker may map (its libraries take about 90 MB).
    qint64 memoryBytes = qint64(1) << 30;
};

// Counts a PDF's pages in the worker: the count, or why there is none.
struct PdfPageCount {
    std::optional<int> pages;
    QString error;
};
QCoro::Task<PdfPageCount> countPdfPages(QByteArray pdf, PdfWorkerLimits limits);

// Renders the first `maxPages` pages `width` pixels wide on white paper (a
// page taller than `maxSide` at that height), as PNG, in the worker. The
// pages rendered before a failure are kept; `error` says why the rest are
// missing (empty when all were rendered).
struct RenderedPdfPages {
    QList<QByteArray> pngs;
    QString error;
};
QCoro::Task<RenderedPdfPages> renderPdfPagesInWorker(QByteArray pdf, int maxPages, int width, int maxSide,
                                                     PdfWorkerLimits limits);

// Both run the PDF worker (found like the modules, core/platform/app_modules.h)
// with the PDF on its standard input: killed once `limits.time` is up,
// started with an address-space limit of `limits.memoryBytes`, a CPU-time
// limit a little past the time limit and a signal that ends it with the app.
// Nothing runs on the shared thread pool; the caller's thread waits in its
// event loop. The reasons a run fails: the worker's own ("PDF support is not
// available: …", the renderer's error), "PDF support is not available:
// program corvanell-pdf-worker not found (looked in …)", "the PDF worker
// took longer than <n> ms and was stopped", "the PDF worker crashed (signal
// <n>)" (how the memory limit ends it), "the PDF worker was stopped: the
// application is quitting".

// Kills every worker still running; done when the application quits, so a
// worker never outlives it.
void stopPdfWorkers();

// Workers running now.
int runningPdfWorkers();

} // namespace corvanell
