#pragma once

#include <QProcess>
#include <QString>

namespace corvanell::test {

// The MCP reference server from npm (@modelcontextprotocol/server-everything,
// installed by scripts/setup under third_party/node) in its SSE mode on
// 127.0.0.1. `start` waits until it listens; the process ends with the object.
class McpReferenceServer {
public:
    ~McpReferenceServer();
    bool start();
    QString errorText() const { return m_error; }
    QString sseUrl() const;  // "http://127.0.0.1:<port>/sse"
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace corvanell::test
