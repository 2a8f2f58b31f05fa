#pragma once

#include "features/agents/services/agent_tool_registry.h"
#include "features/integrations/models/mcp_server_config.h"

#include <memory>

namespace corvanell {

class McpConnectionManager;

// "mcp_" + the id with every character outside A-Z, a-z, 0-9, "_" and "-"
// made "_", the id part cut to 60 characters.
QString mcpToolName(const QString &serverId);
// `modify` for a server with no tools, else the highest capability its
// actions' names suggest.
ToolCapability mcpServerCapability(const QList<McpDiscoveredTool> &tools);

// One tool for one connected server: its input names the action to run and
// its arguments; calls go through the connection manager. The server's
// state is the one of the moment the executor was built.
class McpServerMetaExecutor final : public ToolExecutor {
public:
    McpServerMetaExecutor(McpServerState state, std::shared_ptr<McpConnectionManager> manager)
        : m_state(std::move(state)), m_manager(std::move(manager)) {}
    QString name() const override { return mcpToolName(m_state.config.id); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;

private:
    QString actionNames() const;
    McpServerState m_state;
    std::shared_ptr<McpConnectionManager> m_manager;
};

// One executor per connected server, in list order (the turn's tool source).
QList<ToolExecutorPtr> buildMcpToolExecutors(Container &container);

} // namespace corvanell
