/*
 * Formats tagged log entries and hands each to the installed sink or, without one, to the Qt
 * message log. The public level methods all pass through log, which drops debug entries outside
 * development, builds the line and picks the target. Categories are looked up only on the Qt path,
 * and those made from a tag are cached for the life of the process.
 */
#include "core/utils/logger.h"

#include "core/config/app_config.h"

#include <QLoggingCategory>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvanell {

namespace {
AppLogger::Sink &sinkRef() {
    static AppLogger::Sink sink;
    return sink;
}

// A category keeps a pointer to its name, so each name lives as long as its
// category: both are created once per tag and never freed.
struct TagCategory {
    explicit TagCategory(std::string categoryName)
        : name(std::move(categoryName)), category(name.c_str()) {}
    // Must stay declared before the category: members are built in declaration order, and the
    // category takes a pointer into this string.
    const std::string name;
    QLoggingCategory category;
};
} // namespace

QString AppLogger::categoryName(const char *tag) {
    return QStringLiteral("corvanell.") + QString::fromUtf8(tag).toLower();
}

const QLoggingCategory &AppLogger::category() const {
    // A logger with an area category skips the map and its lock.
    if (m_category) return m_category();
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TagCategory>> categories;
    // Guards lookup and creation together, so two threads cannot build the same tag twice. The
    // returned reference stays good after the unlock, because entries are never removed and each
    // object sits behind its own pointer.
    const std::lock_guard lock(mutex);
    // Keyed by the tag as written: "Tray" and "tray" get separate entries that share one category
    // name.
    auto &slot = categories[m_tag];
    if (!slot) slot = std::make_unique<TagCategory>(categoryName(m_tag).toStdString());
    return slot->category;
}

QString AppLogger::levelMark(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return QStringLiteral("[DEBUG]");
    case LogLevel::info: return QStringLiteral("[INFO]");
    case LogLevel::warning: return QStringLiteral("[WARN]");
    case LogLevel::error: return QStringLiteral("[ERROR]");
    }
    return {};
}

AppLogger::Sink AppLogger::setSink(Sink sink) {
    auto previous = std::move(sinkRef());
    sinkRef() = std::move(sink);
    return previous;
}

void AppLogger::debug(const QString &message) const { log(LogLevel::debug, message, {}, {}); }
void AppLogger::info(const QString &message) const { log(LogLevel::info, message, {}, {}); }
void AppLogger::warning(const QString &message) const { log(LogLevel::warning, message, {}, {}); }
void AppLogger::error(const QString &message) const { log(LogLevel::error, message, {}, {}); }
void AppLogger::error(const QString &message, const QString &error, const QString &stackTrace) const {
    log(LogLevel::error, message, error, stackTrace);
}
void AppLogger::error(const QString &message, const std::exception &e) const {
    log(LogLevel::error, message, QString::fromUtf8(e.what()), {});
}

void AppLogger::log(LogLevel level, const QString &message, const QString &error,
                    const QString &stackTrace) const {
    // Comes before the sink, so a sink sees no debug entries outside development either.
    if (level == LogLevel::debug && !AppConfig::isDevelopment()) return;
    LogEntry entry{level, QString::fromUtf8(m_tag),
                   levelMark(level) + QStringLiteral(" [") + QString::fromUtf8(m_tag) +
                       QStringLiteral("] ") + message,
                   error, stackTrace};
    // A sink replaces the Qt log: it gets the error and trace as fields, and logging rules do not
    // apply to it.
    if (const auto &sink = sinkRef()) {
        sink(entry);
        return;
    }
    // The text is written as one entry; the error and trace follow as fields.
    QString extra;
    if (!error.isEmpty()) extra += QStringLiteral(" | error: ") + error;
    if (!stackTrace.isEmpty()) extra += QStringLiteral(" | stack: ") + stackTrace;
    const QLoggingCategory &lc = category();
    switch (level) {
    case LogLevel::debug: qCDebug(lc).noquote() << entry.line; break;
    case LogLevel::info: qCInfo(lc).noquote() << entry.line; break;
    case LogLevel::warning: qCWarning(lc).noquote() << entry.line; break;
    // Only this level writes the extra text. It brings its own separators, hence nospace.
    case LogLevel::error: qCCritical(lc).noquote().nospace() << entry.line << extra; break;
    }
}

QString currentExceptionText() {
    try {
        // Rethrows the exception being handled so that its type can be matched below. Call this
        // only while one is being handled; with none, a bare throw ends the program.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {  // names an exception that is no std::exception
        return QStringLiteral("unknown error");
    }
}

} // namespace corvanell
