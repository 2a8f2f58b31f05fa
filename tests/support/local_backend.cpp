/*
 * Runs the backend program as a child process and turns its standard output into values a test can
 * use. start launches it and spins the event loop until both the address and the key have been
 * read. readLines is the one place output is parsed: it cuts the stream into lines, takes the
 * first address and key, and keeps the rest in m_lines. waitForLink and laterLines call it
 * themselves before searching or returning those lines, and stop, which the destructor also calls,
 * ends the process.
 */
#include "support/local_backend.h"

#include "support/async.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <csignal>
#include <sys/prctl.h>

namespace corvanell::test {

LocalBackend::~LocalBackend() { stop(); }

QString LocalBackend::executable() {
    const QString path = qEnvironmentVariable("CORVANELL_BINARY_DIR") +
                         QStringLiteral("/tools/localbackend/corvanell-localbackend");
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool LocalBackend::start(const QStringList &extraArguments) {
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("corvanell-localbackend is not built");
        return false;
    }
    // Standard error goes straight to the test's own, so readLines sees standard output alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dataDir.path()};
    args << extraArguments;
    // The server goes with this process even when it dies without cleaning
    // up, so no orphan keeps a test runner's output pipe open.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(program, args);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    // A process that exits also ends the wait, so an early crash fails at once instead of after 15
    // seconds. That is why both values are tested again below.
    const bool ready = spinUntil([this] { return (!m_url.isEmpty() && !m_anonKey.isEmpty()) || !isRunning(); },
                                 15000);
    if (!ready || m_url.isEmpty() || m_anonKey.isEmpty()) {
        m_error = QStringLiteral("the local backend did not print its address");
        stop();
        return false;
    }
    return true;
}

void LocalBackend::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    // Cuts the readyRead connection first, so the waits below cannot call readLines any more.
    m_process.disconnect();
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void LocalBackend::readLines() {
    m_buffer += m_process.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(nl)).trimmed();
        m_buffer.remove(0, nl + 1);
        // Only the first address is taken; a second "url=" line lands in m_lines like any other.
        if (m_url.isEmpty() && line.startsWith(QLatin1String("url="))) {
            m_url = line.mid(4);
        } else if (m_anonKey.isEmpty() && line.startsWith(QLatin1String("anon_key="))) {
            m_anonKey = line.mid(9);
        } else if (!line.isEmpty()) {
            m_lines << line;
        }
    }
}

QStringList LocalBackend::laterLines() {
    readLines();
    return m_lines;
}

QUrl LocalBackend::waitForLink(const QString &type, int timeoutMs) {
    static const QRegularExpression linkRe(QStringLiteral("corvanell://auth-callback\\?\\S+"));
    QUrl found;
    spinUntil(
        [&] {
            readLines();
            // Searches from the newest line back. Lines are not used up, so a link of this type
            // printed before the call satisfies the wait at once.
            for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
                const auto match = linkRe.match(*it);
                if (!match.hasMatch()) continue;
                const QUrl url(match.captured(0));
                if (QUrlQuery(url).queryItemValue(QStringLiteral("type")) == type) {
                    found = url;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

} // namespace corvanell::test
