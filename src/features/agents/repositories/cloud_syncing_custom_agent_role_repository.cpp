#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"

#include "core/utils/detach.h"

#include <QSet>

namespace corvanell {

namespace {
const AppLogger &logger() { return CustomAgentRoleCloudSync::logger(); }

QCoro::Task<> mirrorOne(std::shared_ptr<CustomAgentRoleCloudSync> sync, AgentRoleTemplate role) {
    if (!sync->isAvailable()) co_return;
    const QString id = role.id;
    const bool ok = co_await sync->upsert(std::move(role));
    if (!ok) logger().warning(QStringLiteral("cloud upsert deferred for %1 — will retry on next mutation.").arg(id));
}

QCoro::Task<> removeOne(std::shared_ptr<CustomAgentRoleCloudSync> sync, QString id) {
    co_await sync->remove(std::move(id));
}
} // namespace

const Provider<CustomAgentRoleRepository> customAgentRoleRepositoryProvider{
    "customAgentRoleRepository", perUser, [](Ref &ref) -> std::unique_ptr<CustomAgentRoleRepository> {
        auto local = std::make_unique<LocalCustomAgentRoleRepository>(ref.read(jsonStoreProvider));
        ref.read(customAgentRoleCloudSyncProvider);
        return std::make_unique<CloudSyncingCustomAgentRoleRepository>(
            std::move(local), ref.container().hold(customAgentRoleCloudSyncProvider));
    }};

CloudSyncingCustomAgentRoleRepository::CloudSyncingCustomAgentRoleRepository(
    std::unique_ptr<LocalCustomAgentRoleRepository> local, std::shared_ptr<CustomAgentRoleCloudSync> sync)
    : m_local(std::move(local)), m_sync(std::move(sync)) {}

QCoro::Task<QList<AgentRoleTemplate>> CloudSyncingCustomAgentRoleRepository::getAll() { return m_local->getAll(); }

QCoro::Task<std::optional<AgentRoleTemplate>> CloudSyncingCustomAgentRoleRepository::getById(QString id) {
    return m_local->getById(std::move(id));
}

QCoro::Task<AgentRoleTemplate> CloudSyncingCustomAgentRoleRepository::create(AgentRoleTemplate role) {
    auto sync = m_sync;
    AgentRoleTemplate stored = co_await m_local->create(std::move(role));
    detach(mirrorOne(sync, stored), "RoleSync");
    co_return stored;
}

QCoro::Task<> CloudSyncingCustomAgentRoleRepository::update(AgentRoleTemplate role) {
    auto sync = m_sync;
    co_await m_local->update(role);
    detach(mirrorOne(sync, std::move(role)), "RoleSync");
}

QCoro::Task<> CloudSyncingCustomAgentRoleRepository::remove(QString id) {
    auto sync = m_sync;
    co_await m_local->remove(id);
    if (sync->isAvailable()) detach(removeOne(sync, std::move(id)), "RoleSync");
}

QCoro::Task<> CloudSyncingCustomAgentRoleRepository::pushAllLocal() {
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    QList<AgentRoleTemplate> records = co_await m_local->getAll();
    co_await pushEachRecord(sync, std::move(records), logger());
}

QCoro::Task<> CloudSyncingCustomAgentRoleRepository::hydrateFromCloud() {
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    const auto cloud = co_await sync->fetchAll();
    if (!cloud) {
        logger().info(QStringLiteral("hydrate skipped — cloud fetch failed."));
        co_return;
    }
    const QList<AgentRoleTemplate> before = co_await m_local->getAll();
    co_await m_local->upsertAllWithId(*cloud);
    logger().info(hydrateSummary(QStringLiteral("custom roles"), before, *cloud));
}

} // namespace corvanell
