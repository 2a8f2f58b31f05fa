#include "features/agents/repositories/custom_agent_role_repository.h"

#include <QUuid>

namespace corvanell {

QList<AgentRoleTemplate> &LocalCustomAgentRoleRepository::roles() {
    if (!m_roles) m_roles = m_store.loadList(kStorageKey, &AgentRoleTemplate::fromJson);
    return *m_roles;
}

QCoro::Task<> LocalCustomAgentRoleRepository::save() {
    co_await m_store.saveList(kStorageKey, roles(), &AgentRoleTemplate::toJson);
}

// QCoro moves from a non-const lvalue given to co_return: hand it a copy.
QCoro::Task<QList<AgentRoleTemplate>> LocalCustomAgentRoleRepository::getAll() {
    co_return QList<AgentRoleTemplate>(roles());
}

std::optional<AgentRoleTemplate> LocalCustomAgentRoleRepository::find(const QString &id) {
    for (const auto &r : std::as_const(roles()))
        if (r.id == id) return r;
    return std::nullopt;
}

QCoro::Task<std::optional<AgentRoleTemplate>> LocalCustomAgentRoleRepository::getById(QString id) {
    co_return find(id);
}

QCoro::Task<AgentRoleTemplate> LocalCustomAgentRoleRepository::create(AgentRoleTemplate role) {
    AgentRoleTemplate stored;
    stored.id = kCustomRoleIdPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    stored.displayName = role.displayName;
    stored.description = role.description;
    stored.iconName = role.iconName;
    stored.enabledTools = role.enabledTools;
    stored.systemPromptAddition = role.systemPromptAddition;
    stored.suggestedBoundaries = role.suggestedBoundaries;
    roles().append(stored);
    co_await save();
    co_return stored;
}

QCoro::Task<> LocalCustomAgentRoleRepository::update(AgentRoleTemplate role) {
    auto &list = roles();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const AgentRoleTemplate &r) { return r.id == role.id; });
    if (it == list.end()) co_return;
    *it = std::move(role);
    co_await save();
}

QCoro::Task<> LocalCustomAgentRoleRepository::remove(QString id) {
    roles().removeIf([&](const AgentRoleTemplate &r) { return r.id == id; });
    co_await save();
}

QCoro::Task<> LocalCustomAgentRoleRepository::upsertWithId(AgentRoleTemplate role) {
    auto &list = roles();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const AgentRoleTemplate &r) { return r.id == role.id; });
    if (it == list.end())
        list.append(std::move(role));
    else
        *it = std::move(role);
    co_await save();
}

} // namespace corvanell
