#pragma once

#include "features/agents/services/agent_tool_registry.h"

#include "shared/services/llm/llm_test_support.h"

#include <gtest/gtest.h>

namespace corvanell::test {

// A tool of a given name and classification that records its calls; the
// service tools of other areas stand in this way where only their names and
// classes matter.
class NamedTool final : public ToolExecutor {
public:
    NamedTool(QString name, ToolCapability capability, ToolPermission permission = ToolPermission::none)
        : m_name(std::move(name)), m_capability(capability), m_permission(permission) {}
    QString name() const override { return m_name; }
    ToolDefinition definition() const override {
        return {m_name, QStringLiteral("A test tool."), OrderedJson{{"type", "object"}}, m_permission, m_capability};
    }
    QCoro::Task<ToolResult> execute(ToolInvocation) override {
        ++calls;
        co_return ToolResult::success(m_name + QStringLiteral(" ran"));
    }
    int calls = 0;

private:
    QString m_name;
    ToolCapability m_capability;
    ToolPermission m_permission;
};

inline Agent agentNamed(const QString &id, QStringList enabledTools = {}) {
    Agent agent(id, QStringLiteral("Agent ") + id, QDateTime::fromMSecsSinceEpoch(0));
    agent.enabledTools = std::move(enabledTools);
    return agent;
}

} // namespace corvanell::test
