#pragma once

#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/storage/stored_keys.h"
#include "shared/capabilities/capability_grant.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The app-wide capability grants and the per-agent overrides, kept on the
// device. The one writer of both storage keys. No operation fails.
class CapabilityGrantsRepository {
public:
    virtual ~CapabilityGrantsRepository() = default;

    // Copies in stored order; later changes to the store do not reach them.
    virtual QCoro::Task<QList<IntegrationCapabilityGrant>> listGrants() = 0;
    virtual QCoro::Task<QList<AgentCapabilityOverride>> listOverrides() = 0;
    // The grants of one integration, in stored order.
    virtual QCoro::Task<QList<IntegrationCapabilityGrant>> grantsFor(QString integrationId) = 0;
    // Replaces the first grant of the same key in place (or appends), drops
    // any later grant of that key, then saves the whole list.
    virtual QCoro::Task<> upsertGrant(IntegrationCapabilityGrant grant) = 0;
    // Empties both lists and saves them.
    virtual QCoro::Task<> reset() = 0;
};

// Both lists through the JSON store, each loaded once on first use and kept
// for the life of the process; every change is made in the cache before the
// save is awaited, so concurrent changes all land.
class LocalCapabilityGrantsRepository final : public CapabilityGrantsRepository {
public:
    static inline const QString kGrantsKey = declareUserKey(QStringLiteral("repo.capability_grants.v1"));
    static inline const QString kOverridesKey = declareUserKey(QStringLiteral("repo.capability_overrides.v1"));

    explicit LocalCapabilityGrantsRepository(JsonStore &store) : m_store(store) {}

    QCoro::Task<QList<IntegrationCapabilityGrant>> listGrants() override;
    QCoro::Task<QList<AgentCapabilityOverride>> listOverrides() override;
    QCoro::Task<QList<IntegrationCapabilityGrant>> grantsFor(QString integrationId) override;
    QCoro::Task<> upsertGrant(IntegrationCapabilityGrant grant) override;
    QCoro::Task<> reset() override;

private:
    QList<IntegrationCapabilityGrant> &ensureGrants();
    QList<AgentCapabilityOverride> &ensureOverrides();
    QCoro::Task<> persistGrants();
    QCoro::Task<> persistOverrides();

    JsonStore &m_store;
    std::optional<QList<IntegrationCapabilityGrant>> m_grants;
    std::optional<QList<AgentCapabilityOverride>> m_overrides;
};

inline const Provider<CapabilityGrantsRepository> capabilityGrantsRepositoryProvider{
    "capabilityGrantsRepository", perUser, [](Ref &ref) -> std::unique_ptr<CapabilityGrantsRepository> {
        return std::make_unique<LocalCapabilityGrantsRepository>(ref.read(jsonStoreProvider));
    }};

} // namespace corvanell
