#pragma once

#include "features/agent_personas/models/agent_persona.h"
#include "features/agents/models/agent.h"
#include "shared/models/agent_self_memory.h"
#include "shared/models/memory_hit.h"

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

struct SystemPromptInputs;

// Builds an agent's system prompt. Stateless.
class AgentPromptBuilder {
public:
    using UserModelSections = QList<QPair<QString, QStringList>>;  // label -> entries, in order

    // The prompt of `agent` from everything gathered for one message; the
    // extra parts close the dynamic part, in order.
    static SystemPromptParts buildSystemPromptParts(const Agent &agent, const SystemPromptInputs &inputs);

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

// What an agent's system prompt is written from, besides the agent itself.
// The chat's prompt sources each fill their own fields for one message.
struct SystemPromptInputs {
    QList<Agent> peers;
    QList<AgentSkillPromptEntry> skills;
    QStringList identityFacts;
    std::optional<AgentPersona> persona;
    QList<MemoryHit> memoryMatches;
    QStringList pastConversationLines;
    std::optional<QString> pastConversationSummary;
    QStringList procedures;
    // The ids of `procedures`, in the same order (the reply keeps them).
    QStringList procedureIds;
    std::optional<AgentSelfMemory> selfNotes;
    AgentPromptBuilder::UserModelSections userModelSections;
    // Further blocks of the dynamic part, each after a blank line.
    QStringList extraParts;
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
