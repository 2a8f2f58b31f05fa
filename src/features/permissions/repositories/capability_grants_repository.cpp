/*
 * Keeps grants and overrides in two lazily loaded caches in front of the JSON store. Reads go
 * through the ensure methods and hand out copies or filtered lists. Writes change the cache first
 * and then save the whole list, so a read made during a save already sees the change.
 */
#include "features/permissions/repositories/capability_grants_repository.h"

namespace corvanell {

// An unset optional means not loaded yet, while an empty list counts as loaded and is not read
// again. The returned reference points into the cache, so edits through it are what persistGrants
// saves.
QList<IntegrationCapabilityGrant> &LocalCapabilityGrantsRepository::ensureGrants() {
    if (!m_grants) m_grants = m_store.loadList(kGrantsKey, &IntegrationCapabilityGrant::fromJson);
    return *m_grants;
}

QList<AgentCapabilityOverride> &LocalCapabilityGrantsRepository::ensureOverrides() {
    if (!m_overrides) m_overrides = m_store.loadList(kOverridesKey, &AgentCapabilityOverride::fromJson);
    return *m_overrides;
}

// Dereferences the cache directly, so it must be filled first, by ensureGrants or by reset.
QCoro::Task<> LocalCapabilityGrantsRepository::persistGrants() {
    co_await m_store.saveList(kGrantsKey, *m_grants, &IntegrationCapabilityGrant::toJson);
}

QCoro::Task<> LocalCapabilityGrantsRepository::persistOverrides() {
    co_await m_store.saveList(kOverridesKey, *m_overrides, &AgentCapabilityOverride::toJson);
}

// The task's promise would move from a non-const lvalue handed to co_return,
// emptying the cache; these hand over copies.

QCoro::Task<QList<IntegrationCapabilityGrant>> LocalCapabilityGrantsRepository::listGrants() {
    QList<IntegrationCapabilityGrant> copy = ensureGrants();
    co_return copy;
}

QCoro::Task<QList<AgentCapabilityOverride>> LocalCapabilityGrantsRepository::listOverrides() {
    QList<AgentCapabilityOverride> copy = ensureOverrides();
    co_return copy;
}

QCoro::Task<QList<IntegrationCapabilityGrant>> LocalCapabilityGrantsRepository::grantsFor(QString integrationId) {
    QList<IntegrationCapabilityGrant> out;
    for (const auto &grant : ensureGrants())
        if (grant.integrationId == integrationId) out.append(grant);
    co_return out;
}

QCoro::Task<> LocalCapabilityGrantsRepository::upsertGrant(IntegrationCapabilityGrant grant) {
    QList<IntegrationCapabilityGrant> &grants = ensureGrants();
    // Taken before the grant is moved into the list, as the clean-up loop still compares against
    // it.
    const QString key = grant.key();
    qsizetype first = -1;
    for (qsizetype i = 0; i < grants.size(); ++i) {
        if (grants.at(i).key() == key) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        grants.append(std::move(grant));
    } else {
        // Going backwards keeps the indexes still to visit valid: for keys A, B, A, A and a new A,
        // position 0 is replaced, then 3 and 2 are removed, leaving A, B.
        grants[first] = std::move(grant);
        // A later grant of the same key would win when the resolver indexes
        // the list, hiding this change; only one grant per key remains.
        for (qsizetype i = grants.size() - 1; i > first; --i)
            if (grants.at(i).key() == key) grants.removeAt(i);
    }
    co_await persistGrants();
}

QCoro::Task<> LocalCapabilityGrantsRepository::reset() {
    // Filling both caches with empty lists also marks them as loaded, so the old stored lists are
    // not read back.
    m_grants.emplace();
    m_overrides.emplace();
    // Tasks start when called, so both saves are under way before the first is awaited.
    auto grants = persistGrants();
    auto overrides = persistOverrides();
    co_await grants;
    co_await overrides;
}

} // namespace corvanell
