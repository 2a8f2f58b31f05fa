/*
 * Turns a crash signal into a one-line JSON file that a later start can read back as a CrashEvent.
 * Installation prepares the record path and the alternate stack before the first handler goes in,
 * because the handler does no allocation or path work itself. On a crash the handler writes the
 * record unless the crash was already reported, puts the earlier disposition back and lets the
 * signal strike again. Removal restores the dispositions first and drops the stack and the path
 * after that.
 */
#include "core/observability/crash_signals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <time.h>
#include <unistd.h>

namespace corvanell {

namespace {

struct CrashSignal {
    int number;
    const char *name;
    const char *description;
};

// A signal's position here is also its index in g_previous. The record stores just the number, and
// name and description are looked up here again when it is read.
constexpr CrashSignal kSignals[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGFPE, "SIGFPE", "Floating-point exception"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGABRT, "SIGABRT", "Aborted"},
};
constexpr std::size_t kSignalCount = std::size(kSignals);

// Everything the handler reads is set up before it is installed.
struct sigaction g_previous[kSignalCount];
char g_recordPath[4096];  // NUL-terminated; empty: no record is written
std::atomic<bool> g_handlersInstalled{false};
// Set outside the handler and read inside it, hence a type that a signal handler may access.
volatile sig_atomic_t g_reported = 0;
// Taken by the first crash that gets to write and not released until the next installation, so one
// installation yields at most one record.
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;
void *g_altStack = nullptr;  // ours, when the thread had none

// Appending to a fixed buffer, without the C library's formatting (not
// async-signal-safe).
class Record {
public:
    void text(const char *s) {
        while (*s && m_size < sizeof m_buffer) m_buffer[m_size++] = *s++;
    }
    // Digits come out lowest first, so they are collected and then copied backwards: 1234 is
    // gathered as 4, 3, 2, 1 and appended as 1234. The do loop makes 0 print as one digit. A
    // 64-bit value has at most 20 decimal digits, so 24 places are enough for bases 10 and 16.
    void number(unsigned long long value, unsigned base = 10) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < int(sizeof digits));
        while (count > 0 && m_size < sizeof m_buffer) m_buffer[m_size++] = digits[--count];
    }
    void signedNumber(long long value) {
        if (value < 0) {
            text("-");
            // Negating in unsigned arithmetic is defined even for the lowest long long, where
            // -value would overflow; -6 wraps to 2^64 - 6, and 0 minus that is 6.
            number(0ULL - static_cast<unsigned long long>(value));
        } else {
            number(static_cast<unsigned long long>(value));
        }
    }
    const char *data() const { return m_buffer; }
    std::size_t size() const { return m_size; }

private:
    // Text past the end is dropped without notice. What writeRecord builds needs little more than
    // 100 bytes even with the longest numbers; new fields must keep within the bound, or the JSON
    // loses its closing brace.
    char m_buffer[256];
    std::size_t m_size = 0;
};

int indexOf(int signal) {
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i].number == signal) return int(i);
    return -1;
}

void writeRecord(int signal, const siginfo_t *info) {
    Record record;
    record.text("{\"signal\":");
    record.number(static_cast<unsigned>(signal));
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) == 0) {
        record.text(",\"time_ms\":");
        // Milliseconds since 1970: 5 s and 250000000 ns give 5000 + 250 = 5250.
        record.number(static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                      static_cast<unsigned long long>(now.tv_nsec / 1000000));
    }
    if (info) {
        record.text(",\"code\":");
        record.signedNumber(info->si_code);
        // A fault by the program itself names the address.
        if (info->si_code > 0 && signal != SIGABRT) {
            // Quoted because JSON has no hexadecimal numbers; an address of 16 is written as
            // "0x10".
            record.text(",\"address\":\"0x");
            record.number(reinterpret_cast<unsigned long long>(info->si_addr), 16);
            record.text("\"");
        }
    }
    record.text("}\n");
    // Emptying an older file keeps the tail of a longer record from trailing a shorter one. The
    // mode gives access to the owner alone.
    const int fd = ::open(g_recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < record.size()) {
        // A write may take part of the data or be interrupted, so it goes on from what was
        // written. A result of 0 ends the loop, which could otherwise spin inside the crash.
        const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
    ::close(fd);
}

void onCrashSignal(int signal, siginfo_t *info, void *) {
    const int savedErrno = errno;
    // The first crash of the process writes; a second thread crashing at the
    // same time does not interleave with it.
    if (!g_reported && g_recordPath[0] != '\0' && !g_writing.test_and_set()) writeRecord(signal, info);
    const int index = indexOf(signal);
    // Must come before the handler returns or raises; with this handler still in place the signal
    // would come back to it for ever.
    if (index >= 0) ::sigaction(signal, &g_previous[index], nullptr);
    errno = savedErrno;
    // A signal sent (raise, abort, kill) is sent again, to the disposition
    // now in place; a fault repeats by itself when the handler returns, with
    // its own details, which a previous handler (a sanitizer's) may report.
    if (!info || info->si_code <= 0) ::raise(signal);
}

void installAltStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is there
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    // At least 64 KiB, or four times the system's minimum if that is more: 2048 gives 65536 bytes,
    // 20000 gives 80000. A negative answer from sysconf counts as 0.
    const std::size_t size = std::max<std::size_t>(64 * 1024, minimum > 0 ? std::size_t(minimum) * 4 : 0);
    void *memory = std::malloc(size);
    if (!memory) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    g_altStack = memory;
}

void removeAltStack() {
    if (!g_altStack) return;
    stack_t current{};
    // Freed when this thread still has it registered and is not running on it. Otherwise the
    // memory stays allocated, since the system may still use it.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == g_altStack && !(current.ss_flags & SS_ONSTACK)) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(g_altStack);
    }
    g_altStack = nullptr;
}

} // namespace

void installCrashSignalHandlers(const QString &recordPath) {
    if (g_handlersInstalled.load()) return;
    // Made absolute and encoded now: a later change of the working directory does not move the
    // record, and the handler needs plain bytes.
    const QByteArray path = QFile::encodeName(QFileInfo(recordPath).absoluteFilePath());
    g_recordPath[0] = '\0';
    // The strict bound leaves room for the NUL, so 4095 bytes fit. A longer path leaves the record
    // path empty: the handlers still go in but write nothing.
    if (!recordPath.isEmpty() && std::size_t(path.size()) < sizeof g_recordPath) {
        QDir().mkpath(QFileInfo(recordPath).absolutePath());
        std::memcpy(g_recordPath, path.constData(), std::size_t(path.size()) + 1);
    }
    g_reported = 0;
    g_writing.clear();
    installAltStack();

    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // While one crash signal is handled the others are blocked in that thread. The handled one is
    // blocked too, so a raise in the handler is delivered after it returns.
    for (const auto &s : kSignals) sigaddset(&action.sa_mask, s.number);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        // The two handler fields may share storage, so SA_SIGINFO is tested before sa_handler is
        // read.
        struct sigaction previous {};
        ::sigaction(kSignals[i].number, &action, &previous);
        // An ignored crash signal would come back for ever; it ends the
        // process instead.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
            previous = {};
            previous.sa_handler = SIG_DFL;
            sigemptyset(&previous.sa_mask);
        }
        g_previous[i] = previous;
    }
    g_handlersInstalled.store(true);
}

void removeCrashSignalHandlers() {
    if (!g_handlersInstalled.exchange(false)) return;
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i].number, &g_previous[i], nullptr);
    removeAltStack();
    g_recordPath[0] = '\0';
}

void markCrashReported() { g_reported = 1; }

std::optional<CrashEvent> readCrashRecord(const QString &recordPath) {
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Broken or cut-off text parses to an empty object, whose signal falls back to -1 and matches
    // no entry, so it ends as no event, like a missing file.
    const QJsonObject record = QJsonDocument::fromJson(file.read(4096)).object();
    const int index = indexOf(record.value(QStringLiteral("signal")).toInt(-1));
    if (index < 0) return std::nullopt;
    CrashEvent event;
    event.level = QStringLiteral("fatal");
    event.type = QString::fromLatin1(kSignals[index].name);
    event.value = QString::fromLatin1(kSignals[index].description);
    if (const QString address = record.value(QStringLiteral("address")).toString(); !address.isEmpty())
        event.value += QStringLiteral(" at ") + address;
    event.mechanism = QStringLiteral("signal");
    event.handled = false;
    // Without a time the timestamp stays invalid, which CrashEvent defines as now. Milliseconds
    // since 1970 are far below 2^53, so the double holds them exactly.
    if (const double ms = record.value(QStringLiteral("time_ms")).toDouble(); ms > 0)
        event.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    event.withTrail = false;
    return event;
}

} // namespace corvanell
