#pragma once

#include "features/agents/services/agent_tool_registry.h"
#include "features/memory/models/memory_entry.h"
#include "features/memory/services/identity_memory_service.h"

#include <QDateTime>
#include <QList>
#include <optional>

namespace corvanell {

enum class MemorySource { personal, team };

inline constexpr std::array<EnumName<MemorySource>, 2> memorySourceNames{{
    {MemorySource::personal, u"personal"},
    {MemorySource::team, u"team"},
}};

// One ranked local memory.
struct MemoryHit {
    QString content;
    MemoryType type = MemoryType::fact;
    QDateTime created;
    MemorySource source = MemorySource::personal;
    double score = 0;
    QString id;
};

// The keyword score of one text: per query term 1.0 for a whole-word match,
// else 0.5 for a substring; then +0.25 for preferences and boundaries and
// +0.1 for personal entries. An empty query scores 1.0 before the bonuses; a
// score of 0 gets no bonus.
double scoreMemoryContent(const QString &content, const QString &query, MemorySource source, MemoryType type);

// The agent's (and "system") legacy entries and every team entry, scored
// against the query; non-matching ones dropped unless the query is blank;
// best first, newer first on ties, at most `limit`.
QList<MemoryHit> rankMemoryMatches(const QString &agentId, int limit, const QList<MemoryEntry> &legacy,
                                   const QString &query, const QList<TeamMemoryEntry> &team);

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
