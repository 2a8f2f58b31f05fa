#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/skills/models/custom_skill.h"
#include "features/skills/repositories/custom_skill_repository.h"
#include "shared/models/async_notifier.h"

#include <memory>
#include <optional>

namespace corvanell {

// The state holder of the step-based skills for the screens and the chat:
// each edit goes to the repository, then the list reloads (the previous
// list stays readable meanwhile). An edit of an unknown skill id does nothing.
class CustomSkillListNotifier : public AsyncNotifier<QList<CustomSkill>> {
    Q_OBJECT
public:
    CustomSkillListNotifier(std::shared_ptr<CustomSkillRepository> repo, Clock &clock);

    // The skill of that id in the current list; nothing before the first load.
    std::optional<CustomSkill> byId(const QString &id) const;

    QCoro::Task<CustomSkill> createEmpty();
    QCoro::Task<> deleteSkill(QString id);
    QCoro::Task<> updateMeta(QString id, std::optional<QString> name, std::optional<QString> description);
    QCoro::Task<> addStep(QString skillId, SkillStepType type);
    // Replaces every top-level step of the step's id (none: saved unchanged).
    QCoro::Task<> updateStep(QString skillId, SkillStep step);
    QCoro::Task<> removeStep(QString skillId, QString stepId);
    QCoro::Task<> reorderSteps(QString skillId, int oldIndex, int newIndex);

protected:
    QCoro::Task<QList<CustomSkill>> build() override;

private:
    QCoro::Task<> change(QString skillId, std::function<CustomSkill(const CustomSkill &)> edit);
    std::shared_ptr<CustomSkillRepository> m_repo;
    Clock &m_clock;
};

extern const Provider<CustomSkillListNotifier> customSkillListProvider;

} // namespace corvanell
