/*
 * Declares two Teams tools and three Planner tools, each a stateless class with a fixed name, a
 * definition for the model and a coroutine that does the work. Two separate factories hand them
 * out, so either service can be offered without the other.
 */
#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// Microsoft Teams (integration "teams") and Planner (integration "planner").
class TeamsListChannelsTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("teams_list_channels"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class TeamsPostMessageTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("teams_post_message"); }
    ToolDefinition definition() const override;
    // Taking the invocation by value lets the coroutine frame keep the arguments and the reader
    // for use after a suspension.
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class PlannerListTasksTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("planner_list_tasks"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class PlannerCreateTaskTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("planner_create_task"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class PlannerUpdateTaskTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("planner_update_task"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// Returned as shared pointers to the base class, so the list keeps its tools alive.
QList<ToolExecutorPtr> teamsTools();
QList<ToolExecutorPtr> plannerTools();

} // namespace corvanell
