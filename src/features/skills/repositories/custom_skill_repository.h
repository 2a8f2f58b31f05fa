#pragma once

#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "features/skills/models/custom_skill.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The step-based skills of the signed-in user.
class CustomSkillRepository {
public:
    virtual ~CustomSkillRepository() = default;
    virtual QCoro::Task<QList<CustomSkill>> getAll() = 0;
    virtual QCoro::Task<std::optional<CustomSkill>> get(QString id) = 0;
    // Appends.
    virtual QCoro::Task<CustomSkill> create(CustomSkill skill) = 0;
    // Replaces the first skill of that id in place; an unknown id throws
    // "Custom skill not found" and saves nothing.
    virtual QCoro::Task<CustomSkill> update(CustomSkill skill) = 0;
    // Removes every skill of that id; always saves.
    virtual QCoro::Task<> remove(QString id) = 0;
};

// The device's store: one JSON list under "repo.custom_skills.v1", loaded at
// the first call and kept; every change rewrites the whole list. A skill
// that fails to decode is skipped with the JSON store's warning.
class MockCustomSkillRepository final : public CustomSkillRepository {
public:
    static const QString kStorageKey;

    explicit MockCustomSkillRepository(JsonStore &store) : m_store(store) {}
    QCoro::Task<QList<CustomSkill>> getAll() override;
    QCoro::Task<std::optional<CustomSkill>> get(QString id) override;
    QCoro::Task<CustomSkill> create(CustomSkill skill) override;
    QCoro::Task<CustomSkill> update(CustomSkill skill) override;
    QCoro::Task<> remove(QString id) override;

private:
    QList<CustomSkill> &skills();
    QCoro::Task<> persist();
    JsonStore &m_store;
    std::optional<QList<CustomSkill>> m_skills;
};

// Per user: a user switch drops it, so the next user never sees the held
// list of the previous one.
extern const Provider<CustomSkillRepository> customSkillRepositoryProvider;

} // namespace corvanell
