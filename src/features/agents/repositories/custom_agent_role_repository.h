#pragma once

#include "core/storage/stored_keys.h"
#include "core/storage/json_store.h"
#include "features/agents/models/agent_role_template.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The roles the user designed.
class CustomAgentRoleRepository {
public:
    virtual ~CustomAgentRoleRepository() = default;
    virtual QCoro::Task<QList<AgentRoleTemplate>> getAll() = 0;
    virtual QCoro::Task<std::optional<AgentRoleTemplate>> getById(QString id) = 0;
    // Stores a new role built from the given one, under a new id; returns it.
    virtual QCoro::Task<AgentRoleTemplate> create(AgentRoleTemplate role) = 0;
    // Replaces the stored role with the same id; an unknown id changes nothing.
    virtual QCoro::Task<> update(AgentRoleTemplate role) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
};

// The custom roles kept on the device under "repo.custom_agent_roles.v1",
// read synchronously at the first call and rewritten whole on each change.
class LocalCustomAgentRoleRepository final : public CustomAgentRoleRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.custom_agent_roles.v1"));

    explicit LocalCustomAgentRoleRepository(JsonStore &store) : m_store(store) {}

    QCoro::Task<QList<AgentRoleTemplate>> getAll() override;
    QCoro::Task<std::optional<AgentRoleTemplate>> getById(QString id) override;
    // The new role has id "custom.<uuid>", the given card, tools, prompt
    // addition and boundaries, and never an output limit or capabilities.
    QCoro::Task<AgentRoleTemplate> create(AgentRoleTemplate role) override;
    QCoro::Task<> update(AgentRoleTemplate role) override;
    // Removes every role with that id; saves even when none was removed.
    QCoro::Task<> remove(QString id) override;
    // Replaces the role with the same id, or appends it.
    QCoro::Task<> upsertWithId(AgentRoleTemplate role);
    // The same for many roles, saved once.
    QCoro::Task<> upsertAllWithId(QList<AgentRoleTemplate> incoming);

private:
    QList<AgentRoleTemplate> &roles();
    std::optional<AgentRoleTemplate> find(const QString &id);
    QCoro::Task<> save();

    JsonStore &m_store;
    std::optional<QList<AgentRoleTemplate>> m_roles;
};

} // namespace corvanell
