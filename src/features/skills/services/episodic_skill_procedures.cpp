/*
 * Adapts the episodic skill client to the LearnedProcedures interface: calls are forwarded to the
 * service, and the skills that come back pass through procedureOf. The service reports failures as
 * neutral values, so an empty list, no procedure or false can also mean that the request failed.
 */
#include "features/skills/services/episodic_skill_procedures.h"

namespace corvanell {

// The agent id and the dates are not carried over. A missing or non-text source reads as an empty
// string, so such a procedure is not automatic.
LearnedProcedure EpisodicSkillProcedures::procedureOf(const EpisodicSkill &skill) {
    return LearnedProcedure{
        .id = skill.id,
        .name = skill.name,
        .contentMd = skill.contentMd,
        .triggerPhrase = skill.triggerPhrase,
        .toolsUsed = skill.toolsUsed,
        .successCriteria = skill.successCriteria,
        .score = skill.score,
        .correctionsCount = skill.correctionsCount,
        .automatic = skill.metadata.value(QStringLiteral("source")).toString() == QLatin1String("auto"),
    };
}

QCoro::Task<QList<LearnedProcedure>> EpisodicSkillProcedures::list(QString agentId) {
    const QList<EpisodicSkill> skills = co_await m_service.listSkills(std::move(agentId));
    QList<LearnedProcedure> out;
    out.reserve(skills.size());
    for (const EpisodicSkill &skill : skills) out.append(procedureOf(skill));
    co_return out;
}

QCoro::Task<std::optional<LearnedProcedure>> EpisodicSkillProcedures::score(QString agentId, QString procedureId,
                                                                            int delta, bool correction) {
    const std::optional<EpisodicSkill> skill =
        co_await m_service.scoreSkill(std::move(agentId), std::move(procedureId), delta, correction);
    if (!skill) co_return std::nullopt;
    co_return procedureOf(*skill);
}

QCoro::Task<bool> EpisodicSkillProcedures::forget(QString agentId, QString procedureId) {
    co_return co_await m_service.deleteSkill(std::move(agentId), std::move(procedureId));
}

} // namespace corvanell
