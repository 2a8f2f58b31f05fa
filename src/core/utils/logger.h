#pragma once

#include <QString>
#include <exception>
#include <functional>

class QLoggingCategory;

namespace corvanell {

enum class LogLevel { debug, info, warning, error };

// One log entry as handed to the sink: the formatted line plus the optional
// error and stack trace, which travel beside the text and are never appended.
struct LogEntry {
    LogLevel level;
    QString tag;
    QString line;        // "[WARN] [Tray] x"
    QString error;       // empty when none
    QString stackTrace;  // empty when none
};

// A tagged logger. Cheap to copy, holds no state; declare one per component:
//   static const AppLogger log("Tray");
// Lines go to the Qt message log under the category "corvanell.<tag>" (tag
// in lower case, e.g. "corvanell.tray"), so QT_LOGGING_RULES can pick an
// area. Never pass request bodies, headers, keys or tokens.
class AppLogger {
public:
    explicit constexpr AppLogger(const char *tag) : m_tag(tag) {}

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void error(const QString &message) const;
    void error(const QString &message, const QString &error, const QString &stackTrace = {}) const;
    void error(const QString &message, const std::exception &e) const;

    const char *tag() const { return m_tag; }
    // The Qt logging category of this tag ("corvanell.<tag>").
    const QLoggingCategory &category() const;
    static QString categoryName(const char *tag);

    static QString levelMark(LogLevel level);

    // Tests capture entries with a sink; returns the previous one. An empty
    // sink restores the default (the Qt message log).
    using Sink = std::function<void(const LogEntry &)>;
    static Sink setSink(Sink sink);

private:
    void log(LogLevel level, const QString &message, const QString &error, const QString &stackTrace) const;
    const char *m_tag;
};

// Text of the current exception inside a catch block ("unknown error" when
// it is not a std::exception).
QString currentExceptionText();

} // namespace corvanell
