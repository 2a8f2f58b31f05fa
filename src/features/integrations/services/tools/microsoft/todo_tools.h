/*
 * Declares the three To Do tools for listing, creating and completing tasks. They share no state:
 * a task id travels between them as text, in a reply and then in the arguments of the next call.
 * The factory returns them together as shared ToolExecutor pointers.
 */
#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// The Microsoft To Do tools (integration "todo").
class TodoListTasksTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("todo_list_tasks"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class TodoCreateTaskTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("todo_create_task"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class TodoCompleteTaskTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("todo_complete_task"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

QList<ToolExecutorPtr> todoTools();

} // namespace corvanell
