#pragma once

#include "core/auth/supabase_auth_service.h"
#include "core/di/container.h"
#include "features/skills/models/agent_skill.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The signed-in user's rows of "agent_skills" (custom skills, payload = the
// skill's JSON) and "agent_skill_grants" (agent_id, skill_id). Without a
// signed-in user every call answers its neutral value and sends nothing.
// Nothing throws: failures are logged under "SkillCloudSync".
class AgentSkillCloudSync {
public:
    explicit AgentSkillCloudSync(std::shared_ptr<SupabaseAuthService> auth) : m_auth(std::move(auth)) {}
    virtual ~AgentSkillCloudSync() = default;

    bool isAvailable() const;
    // Newest `updated_at` first; rows that do not decode are skipped.
    QCoro::Task<std::optional<QList<AgentSkill>>> fetchAllSkills();
    // False without a request for a skill that is not custom.
    QCoro::Task<bool> upsertSkill(AgentSkill skill);
    QCoro::Task<bool> deleteSkill(QString id);
    QCoro::Task<bool> grant(QString agentId, QString skillId);
    QCoro::Task<bool> revoke(QString agentId, QString skillId);
    QCoro::Task<std::optional<SkillGrantMap>> fetchAllGrants();
    // The signed-in user whose rows these are; none when nobody is.
    std::optional<QString> userId() const;

private:
    std::shared_ptr<SupabaseAuthService> m_auth;
};

extern const Provider<AgentSkillCloudSync> agentSkillCloudSyncProvider;

} // namespace corvanell
