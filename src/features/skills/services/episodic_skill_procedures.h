#pragma once

#include "features/skills/services/episodic_skill_service.h"
#include "shared/services/learned_procedures.h"

namespace corvanell {

// The learned procedures as the episodic skill client keeps them.
class EpisodicSkillProcedures final : public LearnedProcedures {
public:
    explicit EpisodicSkillProcedures(EpisodicSkillService &service) : m_service(service) {}

    QCoro::Task<QList<LearnedProcedure>> list(QString agentId) override;
    QCoro::Task<std::optional<LearnedProcedure>> score(QString agentId, QString procedureId, int delta,
                                                       bool correction) override;
    QCoro::Task<bool> forget(QString agentId, QString procedureId) override;

    // "automatic" when the metadata's "source" is "auto".
    static LearnedProcedure procedureOf(const EpisodicSkill &skill);

private:
    EpisodicSkillService &m_service;
};

} // namespace corvanell
