#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// The shared browser's tools. Each reaches the browser through the
// invocation's reader (`browserBackendProvider`) and never throws.

// "browser_navigate": opens a URL and waits for the page.
class BrowserNavigateTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("browser_navigate"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// "browser_read": the current page's text.
class BrowserReadTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("browser_read"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// "browser_click": clicks a link or button by its label.
class BrowserClickTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("browser_click"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// "browser_fill": types a value into a form field.
class BrowserFillTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("browser_fill"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// "browser_screenshot": a PNG of the page, or a text picture of a
// demonstration page.
class BrowserScreenshotTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("browser_screenshot"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

} // namespace corvanell
