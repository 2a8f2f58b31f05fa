#pragma once

#include "features/agents/services/agent_tool_registry.h"
#include "features/memory/models/memory_entry.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/memory_ranking.h"

#include <QDateTime>
#include <QList>
#include <optional>

namespace corvanell {

// The facts containing at least one query term (all for a blank query), at most `limit`.
QList<IdentityFact> filterCloudFacts(const QList<IdentityFact> &facts, const QString &query, int limit);

// "preference" and "boundary" in any case; everything else (or no text) is a fact.
MemoryType parseMemoryType(const OrderedJson *value);

// "memory_remember": saves a fact to the identity facts, or locally when that fails.
class MemoryRememberTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("memory_remember"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

// "memory_recall": past conversation, then identity facts, then local memory.
class MemoryRecallTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("memory_recall"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

} // namespace corvanell
