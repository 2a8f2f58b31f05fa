/*
 * Keeps one self-notes record per agent on the device and mirrors it to the cloud. Reads are
 * answered by the local store alone; saves and deletes finish there first and then hand the cloud
 * write to a shared writer without waiting for it. Two bulk passes link the sides: pushAllLocal
 * sends the local records up, and hydrateFromCloud lets cloud rows overwrite local ones. Both
 * leave at once when the sync is not available, and both take deletes that are still pending into
 * account.
 */
#include "features/memory/repositories/agent_self_memory_repository.h"

#include "core/backend/supabase_client.h"
#include "core/utils/logger.h"
#include "features/memory/memory_log.h"

#include <QJsonArray>
#include <QSet>

namespace corvanell {

// A function-local static is built on the first call, so code that runs during static
// initialisation can use it too.
const AppLogger &AgentSelfMemoryCloudSync::logger() {
    static const AppLogger logger(lcMemory, "SelfMemSync");
    return logger;
}

namespace {
const AppLogger &agentSelfMemoryRepositoryLog() { return AgentSelfMemoryCloudSync::logger(); }
} // namespace

// --- local store ---

void MockAgentSelfMemoryRepository::ensure() {
    // Loads only once; later calls keep the cached list, including changes not yet written. Each
    // public method must call this before it dereferences m_records.
    if (!m_records) m_records = m_store.loadList(kStorageKey, &AgentSelfMemory::fromJson);
}

QCoro::Task<> MockAgentSelfMemoryRepository::persist() {
    co_await m_store.saveList(kStorageKey, *m_records, [](const AgentSelfMemory &m) { return m.toJson(); });
}

QCoro::Task<std::optional<AgentSelfMemory>> MockAgentSelfMemoryRepository::getMemory(QString agentId) {
    ensure();
    // The const reference makes co_return copy the record; a non-const one could be moved out of
    // the cache.
    for (const auto &m : *m_records)
        if (m.agentId == agentId) co_return m;
    co_return std::nullopt;
}

// The cached list changes before the write is awaited, so a getMemory call in between already sees
// the new record. The changed signal goes out only after the write has finished.
QCoro::Task<AgentSelfMemory> MockAgentSelfMemoryRepository::saveMemory(AgentSelfMemory memory) {
    ensure();
    bool replaced = false;
    for (auto &m : *m_records) {
        if (m.agentId != memory.agentId) continue;
        m = memory;
        replaced = true;
        break;
    }
    // No record had this agent id, so the new one goes to the end; a replaced record keeps its
    // position.
    if (!replaced) m_records->append(memory);
    co_await persist();
    Q_EMIT changes().changed(memory.agentId);
    co_return memory;
}

QCoro::Task<> MockAgentSelfMemoryRepository::deleteMemory(QString agentId) {
    ensure();
    // Removes every record with this id. An unknown id is no error: the list is still written and
    // the signal still sent.
    m_records->removeIf([&](const AgentSelfMemory &m) { return m.agentId == agentId; });
    co_await persist();
    Q_EMIT changes().changed(agentId);
}

QCoro::Task<QList<AgentSelfMemory>> MockAgentSelfMemoryRepository::getAllMemories() {
    ensure();
    // A copy by name: co_return of a member lvalue moves from it (QCoro's
    // forwarding return_value), which would empty the store.
    QList<AgentSelfMemory> copy = *m_records;
    co_return copy;
}

// --- cloud rows ---

namespace {
// Describes the cloud table to the generic sync: the agent id identifies a record, and the
// record's own JSON functions convert it.
CloudTableKind<AgentSelfMemory> selfNotesTable() {
    CloudTableKind<AgentSelfMemory> kind{QStringLiteral("agent_self_notes"),
                                         QStringLiteral("self-memory"),
                                         QString(),
                                         [](const AgentSelfMemory &m) { return m.agentId; },
                                         {},
                                         &AgentSelfMemory::fromJson,
                                         [](const AgentSelfMemory &m) { return m.toJson(); }};
    kind.idColumn = QStringLiteral("agent_id");
    // With no order column, callers must not rely on the order of fetched rows.
    kind.orderColumn.clear();
    return kind;
}
} // namespace

AgentSelfMemoryCloudSync::AgentSelfMemoryCloudSync(std::shared_ptr<SupabaseAuthService> auth)
    : CloudRecordSync(std::move(auth), selfNotesTable(), agentSelfMemoryRepositoryLog()) {}

// --- mirroring store ---

QCoro::Task<std::optional<AgentSelfMemory>> CloudSyncingAgentSelfMemoryRepository::getMemory(QString agentId) {
    // The local shared_ptr lives in the coroutine frame, so the store outlasts the wait even if
    // this repository is destroyed meanwhile. The methods below copy their members for the same
    // reason, and must not touch members after a co_await.
    auto local = m_local;
    co_return co_await local->getMemory(std::move(agentId));
}

QCoro::Task<AgentSelfMemory> CloudSyncingAgentSelfMemoryRepository::saveMemory(AgentSelfMemory memory) {
    auto local = m_local;
    auto writes = m_writes;
    AgentSelfMemory saved = co_await local->saveMemory(std::move(memory));
    // Not awaited: the caller gets the saved record without waiting for the cloud, and a failed
    // upload does not undo the local save.
    writes->upsert(saved);
    co_return saved;
}

QCoro::Task<> CloudSyncingAgentSelfMemoryRepository::deleteMemory(QString agentId) {
    auto local = m_local;
    auto writes = m_writes;
    co_await local->deleteMemory(agentId);
    writes->remove(std::move(agentId));
}

QCoro::Task<QList<AgentSelfMemory>> CloudSyncingAgentSelfMemoryRepository::getAllMemories() {
    auto local = m_local;
    co_return co_await local->getAllMemories();
}

QCoro::Task<> CloudSyncingAgentSelfMemoryRepository::pushAllLocal() {
    auto local = m_local;
    auto sync = m_sync;
    auto writes = m_writes;
    if (!sync->isAvailable()) co_return;
    // Deletes go first, so that rows removed locally are dealt with before the remaining records
    // are uploaded.
    co_await writes->resendPendingDeletes();
    int succeeded = 0;
    int failed = 0;
    for (const AgentSelfMemory &memory : co_await local->getAllMemories()) {
        // Awaited one at a time; a failure is only counted, and the loop goes on with the next
        // record.
        const bool ok = co_await sync->upsert(memory);
        ok ? ++succeeded : ++failed;
    }
    agentSelfMemoryRepositoryLog().info(QStringLiteral("initial push: %1 succeeded, %2 failed.").arg(succeeded).arg(failed));
}

QCoro::Task<> CloudSyncingAgentSelfMemoryRepository::hydrateFromCloud() {
    auto local = m_local;
    auto sync = m_sync;
    auto writes = m_writes;
    if (!sync->isAvailable()) co_return;
    // An empty optional means the fetch failed, which differs from a successful fetch of no rows;
    // either way the local records stay.
    const auto fetched = co_await sync->fetchAll();
    if (!fetched) {
        agentSelfMemoryRepositoryLog().info(QStringLiteral("hydrate skipped — cloud fetch failed."));
        co_return;
    }
    int added = 0;
    int replaced = 0;
    // Rows whose delete has not reached the cloud yet are skipped, or a reset agent would get its
    // old notes back.
    for (const AgentSelfMemory &memory : writes->withoutPendingDeletes(*fetched)) {
        // Must be asked before the save, after which the record exists in any case and would count
        // as replaced.
        const bool existed = (co_await local->getMemory(memory.agentId)).has_value();
        // Saves through the local store, not this class's saveMemory, so rows just fetched are not
        // uploaded again. Local listeners still get the changed signal.
        co_await local->saveMemory(memory);
        existed ? ++replaced : ++added;
    }
    agentSelfMemoryRepositoryLog().info(QStringLiteral("hydrated self-memories: +%1 new, %2 overridden.").arg(added).arg(replaced));
}

const Provider<AgentSelfMemoryCloudSync> agentSelfMemoryCloudSyncProvider{
    "agentSelfMemoryCloudSync", perUser, [](Ref &ref) {
        ref.watch(supabaseAuthProvider);
        return std::make_unique<AgentSelfMemoryCloudSync>(ref.container().hold(supabaseAuthProvider));
    }};

const Provider<AgentSelfMemoryRepository> agentSelfMemoryRepositoryProvider{
    "agentSelfMemoryRepository", perUser, [](Ref &ref) -> std::unique_ptr<AgentSelfMemoryRepository> {
        // watch records the dependency, while hold below supplies the shared pointer that the
        // repository keeps.
        ref.watch(agentSelfMemoryCloudSyncProvider);
        auto local = std::make_shared<MockAgentSelfMemoryRepository>(ref.watch(jsonStoreProvider));
        return std::make_unique<CloudSyncingAgentSelfMemoryRepository>(
            std::move(local), ref.container().hold(agentSelfMemoryCloudSyncProvider),
            std::make_shared<PendingCloudDeletes>(ref.read(localStorageProvider),
                                                  CloudSyncingAgentSelfMemoryRepository::kPendingDeletesKey));
    }};

} // namespace corvanell
