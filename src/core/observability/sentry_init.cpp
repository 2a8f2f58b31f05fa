/*
 * Connects one process-wide CrashReporter to the places where failures surface: std::terminate, Qt
 * messages, detached tasks and crash signals. Starting creates the reporter and makes it current,
 * installs the handlers, and handles the record of an earlier crash before the signal handlers can
 * overwrite it. The handlers ask CrashReporter::current() at each failure instead of holding a
 * pointer, and the terminate and message handlers then pass on to what was installed before them.
 * Stopping takes the handlers away before the reporter is destroyed.
 */
#include "core/observability/sentry_init.h"

#include "core/config/app_config.h"
#include "core/config/build_settings.h"
#include "core/observability/crash_signals.h"
#include "core/utils/detach.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace corvanell {

namespace {
std::unique_ptr<CrashReporter> g_reporter;
std::terminate_handler g_previousTerminate = nullptr;
QtMessageHandler g_previousMessageHandler = nullptr;
bool g_reporterInstalled = false;

// Kind and text of the exception being handled, for terminate.
std::pair<QString, QString> currentExceptionDescription() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return {QStringLiteral("terminate"), QStringLiteral("std::terminate called without an exception")};
    // An exception_ptr gives no access to its object, so the exception is thrown again here and
    // caught by type.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        // typeid looks through the reference at the object itself, so the derived type is named
        // and not std::exception.
        return {QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {  // names an exception that is no std::exception
        return {QStringLiteral("unknown"), QStringLiteral("unknown exception")};
    }
}

[[noreturn]] void onTerminate() {
    static bool reporting = false;  // a failure while reporting must not recurse
    if (!reporting) {
        // Set before any reporting work, so a second entry skips straight to the previous handler
        // and the abort.
        reporting = true;
        if (auto *reporter = CrashReporter::current()) {
            const auto [type, value] = currentExceptionDescription();
            // On false the mark is left off; if the signal handlers are installed, the SIGABRT
            // that follows then writes a record for the next start to report.
            if (reporter->captureAndWait({QStringLiteral("fatal"), type, value, QStringLiteral("terminate"), false}))
                markCrashReported();  // the abort below adds no second report
        }
    }
    // The abort covers a previous handler that returns, and the case of none.
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (auto *reporter = CrashReporter::current()) {
        // Qt ends the process once the handler returns from a fatal message, so the event has to
        // be answered before this goes on.
        if (type == QtFatalMsg) {
            if (reporter->captureAndWait({QStringLiteral("fatal"), QStringLiteral("qFatal"), message,
                                          QStringLiteral("qfatal"), false}))
                markCrashReported();
        } else if (type == QtWarningMsg || type == QtCriticalMsg) {
            // Warnings and errors leave a trail; log lines never hold secrets.
            Breadcrumb crumb;
            crumb.category = QStringLiteral("log");
            crumb.type = QStringLiteral("debug");
            crumb.level = type == QtWarningMsg ? QStringLiteral("warning") : QStringLiteral("error");
            crumb.message = message;
            reporter->addBreadcrumb(std::move(crumb));
        }
    }
    if (g_previousMessageHandler) {
        g_previousMessageHandler(type, context, message);
    } else {
        // Qt's own default output, as before the handler was installed.
        qInstallMessageHandler(nullptr);
        // With the handler taken out this reaches the default output; with it still installed the
        // call would come back here.
        qt_message_output(type, context, message);
        qInstallMessageHandler(onMessage);
    }
}

// A crash by signal of an earlier run goes out in the background. Its record
// stays until the address answered, so a start without a network sends it
// next time; a new crash before the answer replaces it.
void reportCrashRecord(CrashReporter &reporter, const QString &path) {
    if (!QFile::exists(path)) return;
    const std::optional<CrashEvent> event = readCrashRecord(path);
    if (!event) {
        QFile::remove(path);  // unreadable: nothing to send
        return;
    }
    // Any HTTP status removes the record, even a refusal such as 400, so a record the address will
    // not take is not sent at every start. Status 0 keeps it. The path is captured by value
    // because the answer may come after this function has returned.
    const bool posted = reporter.capture(*event, [path](int status) {
        if (status != 0) QFile::remove(path);
    });
    // The caller has checked that reporting is on, which leaves sampling as the reason. Removing
    // the record keeps the next start from drawing again for the same crash.
    if (!posted) QFile::remove(path);  // sampled out
}

void installHandlers() {
    // A second installation would save these handlers as their own predecessors, and onMessage
    // would then call itself without end.
    if (g_reporterInstalled) return;
    g_reporterInstalled = true;
    g_previousTerminate = std::set_terminate(onTerminate);
    g_previousMessageHandler = qInstallMessageHandler(onMessage);
    setBackgroundFailureHook([](const char *tag, const QString &error) {
        if (auto *reporter = CrashReporter::current()) {
            reporter->capture({QStringLiteral("error"), QString::fromUtf8(tag), error,
                               QStringLiteral("background"), false});
        }
    });
}
} // namespace

std::optional<Breadcrumb> filterBreadcrumb(std::optional<Breadcrumb> crumb) {
    // The crumb is tested first, since the other two tests look inside it. Data with url, status
    // and response_body goes on below with url and status.
    if (!crumb || crumb->category != QLatin1String("http") || !crumb->data) return crumb;
    Breadcrumb copy = *crumb;
    QVariantMap data = *crumb->data;
    data.remove(QStringLiteral("request_body"));
    data.remove(QStringLiteral("response_body"));
    copy.data = std::move(data);
    return copy;
}

CrashReporterOptions crashReporterOptions() {
    CrashReporterOptions options;
    options.address = AppConfig::setting("CRASH_REPORT_URL");
    options.tracesSampleRate = 0.1;
    options.sampleRate = 1.0;
    options.environment = environmentName(AppConfig::environment());
    options.release = QStringLiteral("corvanell@") + QString::fromLatin1(build::kVersion);
    options.beforeBreadcrumb = filterBreadcrumb;
    options.crashRecordPath =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash-record.json");
    return options;
}

bool crashReportingEnabled() { return !AppConfig::setting("CRASH_REPORT_URL").isEmpty(); }

// Both parameters are taken by value, so they live in the coroutine's frame for as long as the app
// runs; references could outlast the caller's objects.
QCoro::Task<int> startCrashReporting(CrashReporterOptions options, std::function<QCoro::Task<int>()> appRunner) {
    g_reporter = std::make_unique<CrashReporter>(std::move(options));
    CrashReporter::setCurrent(g_reporter.get());
    installHandlers();
    // With reporting off or no path, no signal handler is installed, and a record left by an
    // earlier run stays where it is.
    if (const QString record = g_reporter->options().crashRecordPath; g_reporter->isEnabled() && !record.isEmpty()) {
        reportCrashRecord(*g_reporter, record);
        installCrashSignalHandlers(record);
    }
    co_return co_await appRunner();
}

void stopCrashReporting() {
    removeCrashSignalHandlers();
    if (g_reporterInstalled) {
        std::set_terminate(g_previousTerminate);
        qInstallMessageHandler(g_previousMessageHandler);
        setBackgroundFailureHook({});
        // Lets a later start install the handlers again and save their predecessors afresh.
        g_reporterInstalled = false;
        g_previousTerminate = nullptr;
        g_previousMessageHandler = nullptr;
    }
    // Cleared before the reporter is destroyed, so that current() does not hand out a dead object.
    CrashReporter::setCurrent(nullptr);
    g_reporter.reset();
}

} // namespace corvanell
