#pragma once

#include "features/agent_personas/models/agent_persona.h"
#include "features/agents/models/agent.h"
#include "features/memory/models/agent_self_memory.h"
#include "features/memory/services/memory_ranking.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvanell {

// One granted markdown skill as the prompt lists it; `body` empty when the
// skill is not relevant to this message.
struct AgentSkillPromptEntry {
    QString name;
    QString whenToUse;
    QString body;
};

// One entry of the tool catalogue the prompt (and the agent screens) describe
// enabled tools with.
struct ToolDisplayEntry {
    QString id;
    QString displayName;
    QString description;
};

// The 50 catalogue entries in order.
const QList<ToolDisplayEntry> &toolDisplayCatalogue();

// The two parts of an agent's system prompt.
struct SystemPromptParts {
    QString dynamicPart;  // computed anew for each message
    QString stablePart;   // changes only with the agent's settings or notes
};

// Builds an agent's system prompt. Stateless.
class AgentPromptBuilder {
public:
    using UserModelSections = QList<QPair<QString, QStringList>>;  // label -> entries, in order

    static SystemPromptParts buildSystemPromptParts(
        const Agent &agent, const QList<AgentSkillPromptEntry> &skills, const QStringList &identityFacts,
        const QList<Agent> &peers, const std::optional<AgentPersona> &persona, const QList<MemoryHit> &memoryMatches,
        const QStringList &pastConversationLines, const std::optional<QString> &pastConversationSummary,
        const QStringList &procedures, const std::optional<AgentSelfMemory> &selfNotes,
        const UserModelSections &userModelSections);

    // The prompt from the agent and its peers alone (no persona but the
    // built-in one, no memory, no skills): callers outside the chat.
    static QString buildSystemPrompt(const Agent &agent, const QList<Agent> &peers = {});
};

// Shortens a long conversation for the model: up to 44 messages pass
// unchanged; 45 or more become the first 4, a marker made by `marker` from
// "[<n - 44> earlier messages omitted to fit the model's context window. The
// full transcript is still stored locally.]", and the last 40.
template <class M>
QList<M> windowChatHistory(const QList<M> &messages, const std::function<M(const QString &)> &marker) {
    const qsizetype n = messages.size();
    if (n <= 44) return messages;
    QList<M> out;
    out.reserve(45);
    out.append(messages.mid(0, 4));
    out.append(marker(QStringLiteral("[") + QString::number(n - 44) +
                      QStringLiteral(" earlier messages omitted to fit the model's context window. The full "
                                     "transcript is still stored locally.]")));
    out.append(messages.mid(n - 40));
    return out;
}

} // namespace corvanell
