#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace corvanell::test {

// How far this process's resident memory rose while the object lived (Linux:
// the kernel's high-water mark, reset on creation through
// /proc/self/clear_refs). For tests that bound the memory a piece of work
// may take: compare growthKiB() with a limit.
class PeakMemory {
public:
    PeakMemory() { reset(); }

    // Starts over from the resident size now.
    void reset() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_resettable = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        m_base = statusKiB("VmRSS:");
    }
    // False where the high-water mark cannot be reset (then growthKiB()
    // measures from the process's own peak, which only overstates).
    bool resettable() const { return m_resettable; }
    qint64 growthKiB() const { return statusKiB("VmHWM:") - m_base; }

    // A "<key> <n> kB" line of /proc/self/status, in KiB; -1 when missing.
    static qint64 statusKiB(const char *key) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

private:
    qint64 m_base = 0;
    bool m_resettable = false;
};

} // namespace corvanell::test
