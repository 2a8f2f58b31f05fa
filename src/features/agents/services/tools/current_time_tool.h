#pragma once

#include "features/agents/services/agent_tool_registry.h"

#include <QDateTime>
#include <functional>

namespace corvanell {

// "current_time": the device's local date and time in ISO 8601 without an
// offset, e.g. "2026-05-12T14:03:07.123".
class CurrentTimeTool final : public ToolExecutor {
public:
    using ClockFunction = std::function<QDateTime()>;
    explicit CurrentTimeTool(ClockFunction clock) : m_clock(std::move(clock)) {}

    QString name() const override { return QStringLiteral("current_time"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;

private:
    ClockFunction m_clock;
};

} // namespace corvanell
