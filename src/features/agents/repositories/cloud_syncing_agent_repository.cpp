/*
 * Joins the local agent repository to its cloud copy. Reads go straight to the local list; a
 * change is stored there first and its result is then queued for upload. The two bulk methods move
 * whole lists, one up and one down, and do nothing while the sync is unavailable.
 */
#include "features/agents/repositories/cloud_syncing_agent_repository.h"

#include "features/agents/agents_log.h"

#include <QSet>

namespace corvanell {

namespace {
const AppLogger &logger() {
    static const AppLogger log(lcAgents, "AgentSync");
    return log;
}
} // namespace

const Provider<AgentRepository> agentRepositoryProvider{
    "agentRepository", perUser, [](Ref &ref) -> std::unique_ptr<AgentRepository> {
        auto local = std::make_unique<MockAgentRepository>(ref.read(jsonStoreProvider));
        ref.read(agentCloudSyncProvider);
        return std::make_unique<CloudSyncingAgentRepository>(std::move(local),
                                                             ref.container().hold(agentCloudSyncProvider));
    }};

// The write queue is built from m_sync because the sync parameter has already been moved from.
// This needs m_sync to stay declared before m_writes.
CloudSyncingAgentRepository::CloudSyncingAgentRepository(std::unique_ptr<MockAgentRepository> local,
                                                         std::shared_ptr<AgentCloudSync> sync)
    : m_local(std::move(local)), m_sync(std::move(sync)),
      m_writes(std::make_shared<OrderedCloudWrites<Agent>>(m_sync, logger())) {}

QCoro::Task<QList<Agent>> CloudSyncingAgentRepository::getAgents() { return m_local->getAgents(); }

QCoro::Task<std::optional<Agent>> CloudSyncingAgentRepository::getAgent(QString id) {
    return m_local->getAgent(std::move(id));
}

QCoro::Task<Agent> CloudSyncingAgentRepository::createAgent(Agent agent) {
    // A local copy of the pointer keeps the queue alive across the wait, and the code after it
    // does not reach through this.
    auto writes = m_writes;
    Agent stored = co_await m_local->createAgent(std::move(agent));
    writes->upsert(stored);
    co_return stored;
}

QCoro::Task<Agent> CloudSyncingAgentRepository::updateAgent(Agent agent) {
    auto writes = m_writes;
    Agent stored = co_await m_local->updateAgent(std::move(agent));
    writes->upsert(stored);
    co_return stored;
}

QCoro::Task<> CloudSyncingAgentRepository::pushAllLocal() {
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    QList<Agent> records = co_await m_local->getAgents();
    co_await pushEachRecord(sync, std::move(records), logger());
}

QCoro::Task<> CloudSyncingAgentRepository::hydrateFromCloud() {
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    const auto cloud = co_await sync->fetchAll();
    // No value means the fetch failed, which differs from an empty list: that one goes on to the
    // merge.
    if (!cloud) {
        logger().info(QStringLiteral("hydrate skipped — cloud fetch failed."));
        co_return;
    }
    // Must be taken before the merge, since the summary compares the old local list with the cloud
    // list.
    const QList<Agent> before = co_await m_local->getAgents();
    // One save for the whole merge: a save per agent rewrites the list each time.
    co_await m_local->mergeAll(*cloud);
    logger().info(hydrateSummary(QStringLiteral("agents"), before, *cloud));
}

} // namespace corvanell
