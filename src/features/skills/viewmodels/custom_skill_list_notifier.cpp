/*
 * Holds the list of step-based skills and passes edits on to the repository. Edits of a skill's
 * details and steps are small functions given to `change`, which fetches the stored skill, applies
 * the function and writes the result. Creating, deleting and changing end in a reload, so the list
 * is what the repository returns and isn't patched locally. The coroutines keep their own
 * repository pointer and a QPointer to the notifier, which may be destroyed while a write is
 * pending.
 */
#include "features/skills/viewmodels/custom_skill_list_notifier.h"

#include "core/utils/clock.h"

#include <QUuid>

namespace corvanell {

CustomSkillListNotifier::CustomSkillListNotifier(std::shared_ptr<CustomSkillRepository> repo, Clock &clock)
    : m_repo(std::move(repo)), m_clock(clock) {
    refresh();
}

QCoro::Task<QList<CustomSkill>> CustomSkillListNotifier::build() {
    // The local copy lives in the coroutine, so the repository outlasts the await even if the
    // notifier doesn't.
    auto repo = m_repo;
    co_return co_await repo->getAll();
}

std::optional<CustomSkill> CustomSkillListNotifier::byId(const QString &id) const {
    if (const auto *list = state().value())
        for (const auto &s : *list)
            if (s.id == id) return s;
    return std::nullopt;
}

QCoro::Task<CustomSkill> CustomSkillListNotifier::createEmpty() {
    auto repo = m_repo;
    QPointer<CustomSkillListNotifier> self(this);
    CustomSkill skill;
    // Without this format the braces would become part of the id, and so of the tool name
    // `skill_<id>`.
    skill.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    skill.name = QStringLiteral("Untitled skill");
    skill.createdAt = m_clock.now();
    CustomSkill created = co_await repo->create(skill);
    if (self) co_await self->reload();
    co_return created;
}

QCoro::Task<> CustomSkillListNotifier::deleteSkill(QString id) {
    auto repo = m_repo;
    QPointer<CustomSkillListNotifier> self(this);
    co_await repo->remove(id);
    if (self) co_await self->reload();
}

// Starts from the repository's skill, not from `state()`, so an edit also works before the list
// has loaded. Whatever `edit` returns is written whole, so it must carry over the fields it
// doesn't change.
QCoro::Task<> CustomSkillListNotifier::change(QString skillId, std::function<CustomSkill(const CustomSkill &)> edit) {
    auto repo = m_repo;
    QPointer<CustomSkillListNotifier> self(this);
    const std::optional<CustomSkill> skill = co_await repo->get(skillId);
    if (!skill) co_return;
    CustomSkill changed = edit(*skill);
    co_await repo->update(changed);
    if (self) co_await self->reload();
}

QCoro::Task<> CustomSkillListNotifier::updateMeta(QString id, std::optional<QString> name,
                                                  std::optional<QString> description) {
    return change(std::move(id), [name, description](const CustomSkill &s) {
        CustomSkill c = s;
        // An unset optional leaves its field alone, while a set but empty string clears it.
        if (name) c.name = *name;
        if (description) c.description = *description;
        return c;
    });
}

QCoro::Task<> CustomSkillListNotifier::addStep(QString skillId, SkillStepType type) {
    return change(std::move(skillId), [type](const CustomSkill &s) {
        CustomSkill c = s;
        c.steps.append(SkillStep::newOfType(type));
        return c;
    });
}

QCoro::Task<> CustomSkillListNotifier::updateStep(QString skillId, SkillStep step) {
    return change(std::move(skillId), [step](const CustomSkill &s) {
        CustomSkill c = s;
        for (auto &existing : c.steps)
            if (existing.id == step.id) existing = step;
        return c;
    });
}

QCoro::Task<> CustomSkillListNotifier::removeStep(QString skillId, QString stepId) {
    return change(std::move(skillId), [stepId](const CustomSkill &s) {
        CustomSkill c = s;
        // With no matching step nothing is removed, yet the skill is still written and the list
        // reloaded.
        c.steps.removeIf([&](const SkillStep &step) { return step.id == stepId; });
        return c;
    });
}

QCoro::Task<> CustomSkillListNotifier::reorderSteps(QString skillId, int oldIndex, int newIndex) {
    return change(std::move(skillId), [oldIndex, newIndex](const CustomSkill &s) {
        CustomSkill c = s;
        c.steps = reorderSkillSteps(c.steps, oldIndex, newIndex);
        return c;
    });
}

const Provider<CustomSkillListNotifier> customSkillListProvider{"customSkillList", perUser, [](Ref &ref) {
    // The watch records the dependency on the repository's provider; `hold` supplies the shared
    // pointer that the notifier keeps.
    ref.watch(customSkillRepositoryProvider);
    return std::make_unique<CustomSkillListNotifier>(ref.container().hold(customSkillRepositoryProvider),
                                                     ref.read(clockProvider));
}};

} // namespace corvanell
