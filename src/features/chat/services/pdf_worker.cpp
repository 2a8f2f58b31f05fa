#include "features/chat/services/pdf_worker.h"

#include "core/platform/app_modules.h"
#include "features/chat/services/pdf_worker_protocol.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <algorithm>
#include <csignal>
#include <qcoro/qcoroprocess.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace corvanell {

namespace {

// The workers running now, so that quitting can stop them.
struct Running {
    QMutex mutex;
    QSet<QProcess *> processes;
    QSet<QProcess *> stopped;  // killed by stopPdfWorkers
};

Running &running() {
    static auto *r = new Running;  // never destroyed: used until the process ends
    return *r;
}

// Holds one worker in the running set while it lives.
class RunningEntry {
public:
    explicit RunningEntry(QProcess *process) : m_process(process) {
        static const bool stopOnQuit = [] {
            if (auto *app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, app, &stopPdfWorkers);
            return true;
        }();
        Q_UNUSED(stopOnQuit);
        const QMutexLocker lock(&running().mutex);
        running().processes.insert(process);
    }
    ~RunningEntry() {
        const QMutexLocker lock(&running().mutex);
        running().processes.remove(m_process);
        running().stopped.remove(m_process);
    }
    bool stopped() const {
        const QMutexLocker lock(&running().mutex);
        return running().stopped.contains(m_process);
    }
    RunningEntry(const RunningEntry &) = delete;
    RunningEntry &operator=(const RunningEntry &) = delete;

private:
    QProcess *m_process;
};

// Everything the worker wrote, and why it did not end normally (empty when
// it exited with code 0).
struct WorkerRun {
    QByteArray output;
    QString failure;
};

QCoro::Task<WorkerRun> runWorker(QStringList arguments, QByteArray input, PdfWorkerLimits limits) {
    WorkerRun run;
    QString notFound;
    const QString program = findAppProgram(QString::fromLatin1(kPdfWorkerProgram), &notFound);
    if (program.isEmpty()) {
        run.failure = QStringLiteral("PDF support is not available: ") + notFound;
        co_return run;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    const auto memory = rlim_t(std::max<qint64>(limits.memoryBytes, 0));
    const auto cpuSeconds = rlim_t(std::chrono::ceil<std::chrono::seconds>(limits.time).count() + 1);
    // In the child between fork and exec: only system calls.
    process.setChildProcessModifier([parent, memory, cpuSeconds] {
        // Ends with the app, however the app ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const rlimit space{memory, memory};
        ::setrlimit(RLIMIT_AS, &space);
        // Should the app not stop it in time, the kernel does.
        const rlimit cpu{cpuSeconds, cpuSeconds + 1};
        ::setrlimit(RLIMIT_CPU, &cpu);
    });
    const RunningEntry entry(&process);
    process.start();
    if (!co_await qCoro(process).waitForStarted(limits.time)) {
        run.failure = QStringLiteral("the PDF worker could not start: ") + process.errorString();
        co_return run;
    }
    process.write(input);
    process.closeWriteChannel();
    input = {};
    bool finished = process.state() == QProcess::NotRunning;
    if (!finished) finished = co_await qCoro(process).waitForFinished(limits.time);
    if (!finished) {
        process.kill();
        if (process.state() != QProcess::NotRunning) co_await qCoro(process).waitForFinished(-1);
        run.failure = QStringLiteral("the PDF worker took longer than %1 ms and was stopped").arg(limits.time.count());
    } else if (entry.stopped()) {
        run.failure = QStringLiteral("the PDF worker was stopped: the application is quitting");
    } else if (process.exitStatus() == QProcess::CrashExit) {
        run.failure = QStringLiteral("the PDF worker crashed (signal %1)").arg(process.exitCode());
    } else if (process.exitCode() != 0) {
        run.failure = QStringLiteral("the PDF worker ended with code %1").arg(process.exitCode());
    }
    run.output = process.readAllStandardOutput();
    co_return run;
}

// Splits the worker's output into its lines and the bytes that follow them.
class Frames {
public:
    explicit Frames(const QByteArray &output) : m_output(output) {}

    // The next line's words; empty at the end.
    QList<QByteArray> nextLine() {
        const qsizetype end = m_output.indexOf('\n', m_at);
        if (end < 0) return {};
        const QByteArray line = m_output.mid(m_at, end - m_at);
        m_at = end + 1;
        return line.split(' ');
    }
    // The rest of the line after its first word.
    static QString rest(const QList<QByteArray> &words) {
        return QString::fromUtf8(words.mid(1).join(' '));
    }
    // The next `size` bytes, or nothing when fewer arrived.
    std::optional<QByteArray> bytes(qsizetype size) {
        if (size < 0 || size > m_output.size() - m_at) return std::nullopt;
        const QByteArray out = m_output.mid(m_at, size);
        m_at += size;
        return out;
    }

private:
    const QByteArray &m_output;
    qsizetype m_at = 0;
};

// The reason a run gave no (full) answer: the worker's own, else the run's.
QString reason(const QString &said, const WorkerRun &run) {
    if (!said.isEmpty()) return said;
    if (!run.failure.isEmpty()) return run.failure;
    return QStringLiteral("the PDF worker gave no answer");
}

// The page count out of a "count" run.
PdfPageCount readCount(const WorkerRun &run) {
    PdfPageCount result;
    Frames frames(run.output);
    QString said;
    for (auto words = frames.nextLine(); !words.isEmpty(); words = frames.nextLine()) {
        if (words[0] == QByteArrayView("pages") && words.size() == 2) {
            bool ok = false;
            const int pages = words[1].toInt(&ok);
            if (ok && pages >= 0) result.pages = pages;
        } else if (words[0] == QByteArrayView("error")) {
            said = Frames::rest(words);
        }
    }
    if (!run.failure.isEmpty() || !result.pages) {
        result.pages.reset();
        result.error = reason(said, run);
    }
    return result;
}

// The pages out of a "render" run, those written before a failure included.
RenderedPdfPages readPages(const WorkerRun &run) {
    RenderedPdfPages result;
    Frames frames(run.output);
    QString said;
    for (auto words = frames.nextLine(); !words.isEmpty(); words = frames.nextLine()) {
        if (words[0] == QByteArrayView("page") && words.size() == 3) {
            bool ok = false;
            const qsizetype size = words[2].toLongLong(&ok);
            const auto png = ok ? frames.bytes(size) : std::nullopt;
            if (!png) break;  // cut off by the end of the run
            result.pngs.append(*png);
        } else if (words[0] == QByteArrayView("error")) {
            said = Frames::rest(words);
            break;
        }
    }
    if (!said.isEmpty() || !run.failure.isEmpty()) result.error = reason(said, run);
    return result;
}

// (The argument lists are built outside the coroutines: GCC 12 cannot hold
// an initializer list in a coroutine frame.)
QStringList countArguments() { return {QString::fromLatin1(kPdfWorkerCount)}; }

QStringList renderArguments(int maxPages, int width, int maxSide) {
    return {QString::fromLatin1(kPdfWorkerRender), QString::number(maxPages), QString::number(width),
            QString::number(maxSide)};
}

} // namespace

QCoro::Task<PdfPageCount> countPdfPages(QByteArray pdf, PdfWorkerLimits limits) {
    const WorkerRun run = co_await runWorker(countArguments(), std::move(pdf), limits);
    co_return readCount(run);
}

QCoro::Task<RenderedPdfPages> renderPdfPagesInWorker(QByteArray pdf, int maxPages, int width, int maxSide,
                                                     PdfWorkerLimits limits) {
    const WorkerRun run = co_await runWorker(renderArguments(maxPages, width, maxSide), std::move(pdf), limits);
    co_return readPages(run);
}

void stopPdfWorkers() {
    const QMutexLocker lock(&running().mutex);
    for (QProcess *process : std::as_const(running().processes)) {
        running().stopped.insert(process);
        process->kill();
    }
}

int runningPdfWorkers() {
    const QMutexLocker lock(&running().mutex);
    return int(running().processes.size());
}

} // namespace corvanell
