#include "core/observability/sentry_init.h"

#include "core/config/app_config.h"
#include "core/config/build_settings.h"
#include "core/utils/detach.h"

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
bool g_installed = false;

// Kind and text of the exception being handled, for terminate.
std::pair<QString, QString> currentExceptionDescription() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return {QStringLiteral("terminate"), QStringLiteral("std::terminate called without an exception")};
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        return {QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {
        return {QStringLiteral("unknown"), QStringLiteral("unknown exception")};
    }
}

[[noreturn]] void onTerminate() {
    static bool reporting = false;  // a failure while reporting must not recurse
    if (!reporting) {
        reporting = true;
        if (auto *reporter = CrashReporter::current()) {
            const auto [type, value] = currentExceptionDescription();
            reporter->captureAndWait({QStringLiteral("fatal"), type, value, QStringLiteral("terminate"), false});
        }
    }
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (auto *reporter = CrashReporter::current()) {
        if (type == QtFatalMsg) {
            reporter->captureAndWait({QStringLiteral("fatal"), QStringLiteral("qFatal"), message,
                                      QStringLiteral("qfatal"), false});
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
        qt_message_output(type, context, message);
        qInstallMessageHandler(onMessage);
    }
}

void installHandlers() {
    if (g_installed) return;
    g_installed = true;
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
    return options;
}

bool crashReportingEnabled() { return !AppConfig::setting("CRASH_REPORT_URL").isEmpty(); }

QCoro::Task<int> startCrashReporting(CrashReporterOptions options, std::function<QCoro::Task<int>()> appRunner) {
    g_reporter = std::make_unique<CrashReporter>(std::move(options));
    CrashReporter::setCurrent(g_reporter.get());
    installHandlers();
    co_return co_await appRunner();
}

void stopCrashReporting() {
    if (g_installed) {
        std::set_terminate(g_previousTerminate);
        qInstallMessageHandler(g_previousMessageHandler);
        setBackgroundFailureHook({});
        g_installed = false;
        g_previousTerminate = nullptr;
        g_previousMessageHandler = nullptr;
    }
    CrashReporter::setCurrent(nullptr);
    g_reporter.reset();
}

} // namespace corvanell
