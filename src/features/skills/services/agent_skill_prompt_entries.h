#pragma once

#include "features/chat/services/agent_prompt_builder.h"
#include "features/skills/models/agent_skill.h"

#include <QList>
#include <QStringList>

namespace corvanell {

// The skills section of one turn's prompt: one entry per granted id the
// registry holds (first skill of that id), in grant order; the body only
// when the skill is relevant to the message, else a teaser.
QList<AgentSkillPromptEntry> agentSkillPromptEntries(const QStringList &grantedIds, const QList<AgentSkill> &registry,
                                                     const QString &message);

} // namespace corvanell
