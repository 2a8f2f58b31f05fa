/*
 * Declares the OneDrive and OneNote tools that an agent can call, two for files and three for
 * notes. Each class pairs a fixed tool name with a definition and a coroutine that does the work
 * for one invocation. The two functions at the end hand the tools out as shared ToolExecutor
 * pointers, so callers can register a whole family without knowing its classes.
 */
#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// OneDrive (integration "onedrive") and OneNote (integration "onenote").
class OneDriveListFilesTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("onedrive_list_files"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// execute takes its invocation by value: a coroutine keeps such a parameter in its own frame, so
// the arguments stay valid after a suspension.
class OneDriveReadFileTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("onedrive_read_file"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OneNoteSearchTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("onenote_search"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OneNoteReadPageTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("onenote_read_page"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OneNoteAppendTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("onenote_append"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

QList<ToolExecutorPtr> onedriveTools();
QList<ToolExecutorPtr> onenoteTools();

} // namespace corvanell
