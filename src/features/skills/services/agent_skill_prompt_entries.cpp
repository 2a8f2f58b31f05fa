/*
 * Builds the skills part of a prompt by looking up each granted id in the registry and testing the
 * skill's description, not its body, against the message.
 */
#include "features/skills/services/agent_skill_prompt_entries.h"

namespace corvanell {

QList<AgentSkillPromptEntry> agentSkillPromptEntries(const QStringList &grantedIds, const QList<AgentSkill> &registry,
                                                     const QString &message) {
    QList<AgentSkillPromptEntry> entries;
    // Repeated ids are not filtered: granting one twice gives two entries.
    for (const QString &id : grantedIds) {
        const auto it = std::find_if(registry.cbegin(), registry.cend(), [&](const AgentSkill &s) { return s.id == id; });
        if (it == registry.cend()) continue;
        const bool relevant = AgentSkillRelevance::isRelevant(it->description, message);
        entries.append({it->displayName, it->description, relevant ? it->body : QString()});
    }
    return entries;
}

} // namespace corvanell
