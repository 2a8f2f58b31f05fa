#pragma once

#include "core/observability/crash_reporter.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The before-breadcrumb filter: an "http" crumb with data loses the keys
// "request_body" and "response_body" (in a copy; the given map is never
// touched); anything else passes unchanged.
std::optional<Breadcrumb> filterBreadcrumb(std::optional<Breadcrumb> crumb);

// The options the application reports with: the address from the setting
// CRASH_REPORT_URL, traces 0.1, errors 1.0, the current environment's name,
// the filter above, and the crash record in the app's data folder.
CrashReporterOptions crashReporterOptions();

// Crash reporting is on when an address is configured.
bool crashReportingEnabled();

// Creates the process-wide reporter with `options`, installs the handlers of
// uncaught errors (std::terminate, qFatal, failures of detached tasks) and of
// crashes by signal, sends the record a crash by signal of an earlier run
// left, then awaits `appRunner` and gives its result. The reporter lives for
// the process.
QCoro::Task<int> startCrashReporting(CrashReporterOptions options, std::function<QCoro::Task<int>()> appRunner);

// Removes the handlers and the process-wide reporter (tests).
void stopCrashReporting();

} // namespace corvanell
