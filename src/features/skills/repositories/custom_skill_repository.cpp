/*
 * Holds the step-based skills in memory, filled from the JSON store on first use, and writes the
 * whole list back after a change. Reads and changes both go through skills(), so the list is
 * loaded before it is touched. Changes alter the held list first and then await persist(), so
 * readers see them before the save has finished.
 */
#include "features/skills/repositories/custom_skill_repository.h"

#include "core/storage/stored_keys.h"

#include <stdexcept>

namespace corvanell {

const QString MockCustomSkillRepository::kStorageKey = declareUserKey(QStringLiteral("repo.custom_skills.v1"));

QList<CustomSkill> &MockCustomSkillRepository::skills() {
    if (!m_skills) m_skills = m_store.loadList(kStorageKey, &CustomSkill::fromJson);
    return *m_skills;
}

QCoro::Task<> MockCustomSkillRepository::persist() {
    // Hands over a copy, so changes to the held list during the save do not alter what is being
    // written.
    co_await m_store.saveList(kStorageKey, QList<CustomSkill>(skills()), [](const CustomSkill &s) { return s.toJson(); });
}

QCoro::Task<QList<CustomSkill>> MockCustomSkillRepository::getAll() { co_return QList<CustomSkill>(skills()); }

QCoro::Task<std::optional<CustomSkill>> MockCustomSkillRepository::get(QString id) {
    for (const auto &s : skills())
        if (s.id == id) co_return CustomSkill(s);
    co_return std::nullopt;
}

QCoro::Task<CustomSkill> MockCustomSkillRepository::create(CustomSkill skill) {
    // Ids are not checked: a duplicate is appended too, and get and update then reach only the
    // first.
    skills().append(skill);
    co_await persist();
    co_return skill;
}

QCoro::Task<CustomSkill> MockCustomSkillRepository::update(CustomSkill skill) {
    auto &list = skills();
    const auto it = std::find_if(list.begin(), list.end(), [&](const CustomSkill &s) { return s.id == skill.id; });
    if (it == list.end()) throw std::runtime_error("Custom skill not found");
    *it = skill;
    co_await persist();
    co_return skill;
}

QCoro::Task<> MockCustomSkillRepository::remove(QString id) {
    skills().removeIf([&](const CustomSkill &s) { return s.id == id; });
    co_await persist();
}

const Provider<CustomSkillRepository> customSkillRepositoryProvider{
    "customSkillRepository", perUser, [](Ref &ref) -> std::unique_ptr<CustomSkillRepository> {
        return std::make_unique<MockCustomSkillRepository>(ref.watch(jsonStoreProvider));
    }};

} // namespace corvanell
