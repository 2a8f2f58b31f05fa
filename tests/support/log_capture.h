/*
 * Swaps the logger's sink for one that appends each entry to a vector, and puts the former sink
 * back on destruction. The mutex guards that vector between logging threads and the test thread
 * that searches, copies or clears it. Captures may nest if they end in reverse order of creation,
 * since each restores what it found.
 */
#pragma once

#include "core/utils/logger.h"

#include <QStringList>
#include <mutex>
#include <vector>

namespace corvanell::test {

// Captures every AppLogger line while in scope, from any thread (work on
// the thread pool logs too).
class LogCapture {
public:
    LogCapture() {
        m_previous = AppLogger::setSink([this](const LogEntry &e) {
            const std::lock_guard lock(m_mutex);
            m_entries.push_back(e);
        });
    }
    ~LogCapture() { AppLogger::setSink(std::move(m_previous)); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<LogEntry> &entries() const { return m_entries; }
    QStringList lines() const {
        const std::lock_guard lock(m_mutex);
        QStringList out;
        for (const auto &e : m_entries) out << e.line;
        return out;
    }
    // Matches a whole line, unlike containsPart. It takes no lock itself because lines() does, and
    // a std::mutex must not be locked twice by one thread.
    bool contains(const QString &line) const { return lines().contains(line); }
    bool containsPart(const QString &part) const {
        const std::lock_guard lock(m_mutex);
        for (const auto &e : m_entries)
            if (e.line.contains(part)) return true;
        return false;
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogEntry> m_entries;
    AppLogger::Sink m_previous;
};

} // namespace corvanell::test
