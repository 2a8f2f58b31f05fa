#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// The agents' tools over the Google mail, calendar and file backends. Each
// reaches its backend through the invocation's service reader, so the demo
// twin answers while no Google client is configured.

#define CORVANELL_GOOGLE_TOOL(Class, toolName)                                    \
    class Class final : public ToolExecutor {                                     \
    public:                                                                       \
        QString name() const override { return QStringLiteral(toolName); }        \
        ToolDefinition definition() const override;                               \
        QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;      \
    };

CORVANELL_GOOGLE_TOOL(GmailListMessagesTool, "gmail_list_messages")
CORVANELL_GOOGLE_TOOL(GmailReadMessageTool, "gmail_read_message")
CORVANELL_GOOGLE_TOOL(GmailCreateDraftTool, "gmail_create_draft")
CORVANELL_GOOGLE_TOOL(GmailSendDraftTool, "gmail_send_draft")
CORVANELL_GOOGLE_TOOL(CalendarListEventsTool, "calendar_list_events")
CORVANELL_GOOGLE_TOOL(CalendarCreateEventTool, "calendar_create_event")
CORVANELL_GOOGLE_TOOL(CalendarUpdateEventTool, "calendar_update_event")
CORVANELL_GOOGLE_TOOL(DriveListFilesTool, "drive_list_files")
CORVANELL_GOOGLE_TOOL(DriveReadFileTool, "drive_read_file")

#undef CORVANELL_GOOGLE_TOOL

// One of each, in the order above.
QList<ToolExecutorPtr> googleTools();

} // namespace corvanell
