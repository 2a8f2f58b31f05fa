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
// area. A component of a feature (or of a core area with its own category)
// logs under that area's category instead, the tag still naming it in the
// line:
//   static const AppLogger log(lcChat, "TurnHooks");   // "corvanell.chat"
// Never pass request bodies, headers, keys or tokens.
class AppLogger {
public:
    using CategoryFn = const QLoggingCategory &(*)();

    explicit constexpr AppLogger(const char *tag) : m_tag(tag) {}
    constexpr AppLogger(CategoryFn category, const char *tag) : m_tag(tag), m_category(category) {}

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void error(const QString &message) const;
    void error(const QString &message, const QString &error, const QString &stackTrace = {}) const;
    void error(const QString &message, const std::exception &e) const;

    const char *tag() const { return m_tag; }
    // The Qt logging category: the area's when given, else "corvanell.<tag>".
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
    CategoryFn m_category = nullptr;
};

// Text of the current exception inside a catch block ("unknown error" when
// it is not a std::exception).
QString currentExceptionText();

} // namespace corvanell
