#pragma once

#include "core/observability/crash_reporter.h"

#include <QString>
#include <optional>

namespace corvanell {

// Crashes by signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Nothing can
// be posted from inside such a crash, so the handler only writes a small
// record to a file named in advance, using nothing but async-signal-safe
// calls, and then lets the signal end the process as it would have without
// the handler (the disposition found at installation runs next). The next
// start reads the record and reports it.
//
// The handler runs on an alternate signal stack on the installing thread, so
// a stack overflow there is recorded too.
void installCrashSignalHandlers(const QString &recordPath);
// Restores the dispositions found at installation (tests).
void removeCrashSignalHandlers();

// The crash under way was reported already (an uncaught exception or a fatal
// Qt message, posted before the process aborts): the signal that ends the
// process leaves no record.
void markCrashReported();

// The crash a record at `recordPath` describes, as a fatal event of the
// mechanism "signal" at the time of the crash, without the current run's
// trail; none when there is no record or it cannot be read.
std::optional<CrashEvent> readCrashRecord(const QString &recordPath);

} // namespace corvanell
