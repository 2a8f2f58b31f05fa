#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// "propose_action": validates the model's arguments and returns one pending
// inline action card (confirm, folder pick, text edit or select one) for the
// chat to show. Keeps no state.
class ProposeActionTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("propose_action"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

} // namespace corvanell
