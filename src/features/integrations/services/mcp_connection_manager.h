#pragma once

#include "core/di/container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Holds the configured MCP servers and their connections. Start-up hydrates
// it once without waiting; until MCP servers can be configured there is
// nothing stored to load.
class McpConnectionManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<> hydrate();
    int serverCount() const { return m_serverCount; }

private:
    int m_serverCount = 0;
};

inline const Provider<McpConnectionManager> mcpConnectionManagerProvider{
    "mcpConnectionManager", perUser, [](Ref &) { return std::make_unique<McpConnectionManager>(); }};

} // namespace corvanell
