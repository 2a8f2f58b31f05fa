/*
 * Gives an agent thirteen callable Outlook operations, from listing and reading messages through
 * drafts, filing and deletion to calendar events. Each operation is a separate class that pairs a
 * fixed name with a definition and an asynchronous execute. The classes declare no fields, so
 * nothing is carried from one call to the next: what a call needs has to arrive in its
 * ToolInvocation. The factory at the end hands the tools out as a list of shared pointers, so
 * callers work with them through the ToolExecutor interface.
 */
#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// The Outlook mail and calendar tools (integration "outlook"). Each reaches
// the backend through the invocation's service reader; a wrong-typed optional
// argument or a missing reader escapes `execute` for the tool loop to report.
class OutlookListMessagesTool final : public ToolExecutor {
public:
    // The name is a constant of the class and not of the instance, so two objects of one class
    // answer to the same name, and the thirteen literals have to stay distinct.
    QString name() const override { return QStringLiteral("outlook_list_messages"); }
    ToolDefinition definition() const override;
    // The invocation is taken by value because a coroutine keeps its by-value parameters in its
    // own frame. A reference could dangle once execute suspends and the caller's object is gone.
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookReadMessageTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_read_message"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookCreateDraftTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_create_draft"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// Sending is a tool apart from outlook_create_draft, with its own name and its own definition, so
// the two can be described and called independently of each other.
class OutlookSendDraftTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_send_draft"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookArchiveTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_archive"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookTrashTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_trash"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookModifyLabelsTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_modify_labels"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// Deleting and trashing are offered under different names, so a call has to choose one of them
// explicitly; neither class derives from the other.
class OutlookDeleteTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_delete"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookListFoldersTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_list_folders"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookMoveToFolderTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_move_to_folder"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookListEventsTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_list_events"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookCreateEventTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_create_event"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

class OutlookUpdateEventTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("outlook_update_event"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// All thirteen, in the order offered.
QList<ToolExecutorPtr> outlookTools();

} // namespace corvanell
