#include "core/utils/logger.h"

#include "core/config/app_config.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCorvanell, "Corvanell")

namespace corvanell {

namespace {
AppLogger::Sink &sinkRef() {
    static AppLogger::Sink sink;
    return sink;
}
} // namespace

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
    if (level == LogLevel::debug && !AppConfig::isDevelopment()) return;
    LogEntry entry{level, QString::fromUtf8(m_tag),
                   levelMark(level) + QStringLiteral(" [") + QString::fromUtf8(m_tag) +
                       QStringLiteral("] ") + message,
                   error, stackTrace};
    if (const auto &sink = sinkRef()) {
        sink(entry);
        return;
    }
    // The text is written as one entry; the error and trace follow as fields.
    QString extra;
    if (!error.isEmpty()) extra += QStringLiteral(" | error: ") + error;
    if (!stackTrace.isEmpty()) extra += QStringLiteral(" | stack: ") + stackTrace;
    switch (level) {
    case LogLevel::debug: qCDebug(lcCorvanell).noquote() << entry.line; break;
    case LogLevel::info: qCInfo(lcCorvanell).noquote() << entry.line; break;
    case LogLevel::warning: qCWarning(lcCorvanell).noquote() << entry.line; break;
    case LogLevel::error: qCCritical(lcCorvanell).noquote() << entry.line << extra; break;
    }
}

QString currentExceptionText() {
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace corvanell
