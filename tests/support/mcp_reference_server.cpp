/*
 * Starts a Node script that serves the reference package and learns the listening port from its
 * standard output. start checks that the package and node exist, launches the script, then
 * collects output until a complete "port=" line is there. sseUrl is meaningful only after start
 * has returned true, as the port is 0 before that. A failed start may leave the process running;
 * the destructor kills it.
 */
#include "support/mcp_reference_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvanell::test {

McpReferenceServer::~McpReferenceServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool McpReferenceServer::start() {
    // The environment variable wins over the source path compiled into the tests.
    const QString source = qEnvironmentVariable("CORVANELL_SOURCE_DIR", QStringLiteral(CORVANELL_TEST_SOURCE_DIR));
    const QString entry =
        source + QStringLiteral("/third_party/node/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
    if (!QFileInfo::exists(entry)) {
        m_error = QStringLiteral("%1 is missing: run scripts/setup (npm packages)").arg(entry);
        return false;
    }
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        m_error = QStringLiteral("node is not installed: run scripts/setup");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(node, {source + QStringLiteral("/tests/support/mcp_everything_loopback.mjs"), entry});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("node did not start: ") + m_process.errorString();
        return false;
    }
    // A start-up limit, not a measurement: node loads the server's modules first.
    QByteArray out;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // The floor of 1 ms keeps the argument positive, as Qt reads -1 as waiting without limit.
        // A false result means time ran out or the process ended, and both leave the loop.
        if (!m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) break;
        out += m_process.readAllStandardOutput();
        const qsizetype at = out.indexOf("port=");
        // The number counts only once its newline is there; otherwise "port=41" followed by
        // "237\n" would be read as port 41.
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end > 0) {
            // For "port=41237\n", at is 0 and end is 10, so five characters from index 5 are
            // converted. Text that is no number gives 0 and thus false.
            m_port = quint16(out.mid(at + 5, end - at - 5).toUInt());
            return m_port != 0;
        }
    }
    m_error = QStringLiteral("the MCP reference server did not start listening: ") + QString::fromUtf8(out);
    return false;
}

QString McpReferenceServer::sseUrl() const { return QStringLiteral("http://127.0.0.1:%1/sse").arg(m_port); }

} // namespace corvanell::test
