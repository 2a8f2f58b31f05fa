#include "features/memory/repositories/agent_self_memory_repository.h"

#include "core/backend/supabase_client.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"

#include <QJsonArray>
#include <QSet>

namespace corvanell {

namespace {

const AppLogger &log() {
    static const AppLogger logger("SelfMemSync");
    return logger;
}

const QString kTable = QStringLiteral("agent_self_notes");

void logFailure(const QString &operation, const QString &what) {
    const QString error = currentExceptionText();
    log().warning(what + error);
    log().error(operation + QStringLiteral(" trace"), error);
}

} // namespace

// --- local store ---

void MockAgentSelfMemoryRepository::ensure() {
    if (!m_records) m_records = m_store.loadList(kStorageKey, &AgentSelfMemory::fromJson);
}

QCoro::Task<> MockAgentSelfMemoryRepository::persist() {
    co_await m_store.saveList(kStorageKey, *m_records, [](const AgentSelfMemory &m) { return m.toJson(); });
}

QCoro::Task<std::optional<AgentSelfMemory>> MockAgentSelfMemoryRepository::getMemory(QString agentId) {
    ensure();
    for (const auto &m : *m_records)
        if (m.agentId == agentId) co_return m;
    co_return std::nullopt;
}

QCoro::Task<AgentSelfMemory> MockAgentSelfMemoryRepository::saveMemory(AgentSelfMemory memory) {
    ensure();
    bool replaced = false;
    for (auto &m : *m_records) {
        if (m.agentId != memory.agentId) continue;
        m = memory;
        replaced = true;
        break;
    }
    if (!replaced) m_records->append(memory);
    co_await persist();
    co_return memory;
}

QCoro::Task<> MockAgentSelfMemoryRepository::deleteMemory(QString agentId) {
    ensure();
    m_records->removeIf([&](const AgentSelfMemory &m) { return m.agentId == agentId; });
    co_await persist();
}

QCoro::Task<QList<AgentSelfMemory>> MockAgentSelfMemoryRepository::getAllMemories() {
    ensure();
    co_return *m_records;
}

// --- cloud rows ---

bool AgentSelfMemoryCloudSync::isAvailable() const { return m_auth && m_auth->isAuthenticated(); }

std::optional<QString> AgentSelfMemoryCloudSync::userId() const {
    if (!isAvailable()) return std::nullopt;
    const auto user = m_auth->currentUser();
    if (!user || user->id.isEmpty()) return std::nullopt;
    return user->id;
}

QCoro::Task<std::optional<QList<AgentSelfMemory>>> AgentSelfMemoryCloudSync::fetchAll() {
    const auto user = userId();
    if (!user) co_return std::nullopt;
    const auto auth = m_auth;
    QList<TableFilter> filters{{QStringLiteral("user_id"), *user}};
    QJsonArray rows;
    try {
        rows = co_await auth->client().select(kTable, std::move(filters));
    } catch (...) {
        logFailure(QStringLiteral("fetchAll"), QStringLiteral("fetchAll failed: "));
        co_return std::nullopt;
    }
    QList<AgentSelfMemory> out;
    for (const auto &row : rows) {
        const QJsonValue payload = row.toObject().value(QStringLiteral("payload"));
        if (!payload.isObject()) continue;
        try {
            out.append(AgentSelfMemory::fromJson(payload.toObject()));
        } catch (...) {
            log().warning(QStringLiteral("skipped malformed self-memory row: ") + currentExceptionText());
        }
    }
    co_return out;
}

QCoro::Task<bool> AgentSelfMemoryCloudSync::upsert(AgentSelfMemory memory) {
    const auto user = userId();
    if (!user) co_return false;
    const auto auth = m_auth;
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), *user);
    row.insert(QStringLiteral("agent_id"), memory.agentId);
    row.insert(QStringLiteral("payload"), toQJson(memory.toJson()));
    QJsonArray rows{row};
    QStringList onConflict{QStringLiteral("user_id"), QStringLiteral("agent_id")};
    try {
        co_await auth->client().upsert(kTable, std::move(rows), std::move(onConflict));
        co_return true;
    } catch (...) {
        logFailure(QStringLiteral("upsert"), QStringLiteral("upsert failed for %1: ").arg(memory.agentId));
        co_return false;
    }
}

QCoro::Task<bool> AgentSelfMemoryCloudSync::remove(QString agentId) {
    const auto user = userId();
    if (!user) co_return false;
    const auto auth = m_auth;
    QList<TableFilter> filters{{QStringLiteral("user_id"), *user}, {QStringLiteral("agent_id"), agentId}};
    try {
        co_await auth->client().remove(kTable, std::move(filters));
        co_return true;
    } catch (...) {
        logFailure(QStringLiteral("delete"), QStringLiteral("delete failed for %1: ").arg(agentId));
        co_return false;
    }
}

// --- mirroring store ---

namespace {

QCoro::Task<> fireUpsert(std::shared_ptr<AgentSelfMemoryCloudSync> sync, AgentSelfMemory memory) {
    if (!sync->isAvailable()) co_return;
    const QString agentId = memory.agentId;
    if (!co_await sync->upsert(std::move(memory)))
        log().warning(QStringLiteral("cloud upsert deferred for %1 — will retry on next mutation.").arg(agentId));
}

QCoro::Task<> fireDelete(std::shared_ptr<AgentSelfMemoryCloudSync> sync, QString agentId) {
    if (!sync->isAvailable()) co_return;
    co_await sync->remove(std::move(agentId));
}

} // namespace

QCoro::Task<std::optional<AgentSelfMemory>> CloudSyncingAgentSelfMemoryRepository::getMemory(QString agentId) {
    auto local = m_local;
    co_return co_await local->getMemory(std::move(agentId));
}

QCoro::Task<AgentSelfMemory> CloudSyncingAgentSelfMemoryRepository::saveMemory(AgentSelfMemory memory) {
    auto local = m_local;
    auto sync = m_sync;
    AgentSelfMemory saved = co_await local->saveMemory(std::move(memory));
    detach(fireUpsert(sync, saved), "SelfMemSync");
    co_return saved;
}

QCoro::Task<> CloudSyncingAgentSelfMemoryRepository::deleteMemory(QString agentId) {
    auto local = m_local;
    auto sync = m_sync;
    co_await local->deleteMemory(agentId);
    detach(fireDelete(sync, std::move(agentId)), "SelfMemSync");
}

QCoro::Task<QList<AgentSelfMemory>> CloudSyncingAgentSelfMemoryRepository::getAllMemories() {
    auto local = m_local;
    co_return co_await local->getAllMemories();
}

QCoro::Task<> CloudSyncingAgentSelfMemoryRepository::pushAllLocal() {
    auto local = m_local;
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    int succeeded = 0;
    int failed = 0;
    for (const AgentSelfMemory &memory : co_await local->getAllMemories()) {
        const bool ok = co_await sync->upsert(memory);
        ok ? ++succeeded : ++failed;
    }
    log().info(QStringLiteral("initial push: %1 succeeded, %2 failed.").arg(succeeded).arg(failed));
}

QCoro::Task<> CloudSyncingAgentSelfMemoryRepository::hydrateFromCloud() {
    auto local = m_local;
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    const auto cloud = co_await sync->fetchAll();
    if (!cloud) {
        log().info(QStringLiteral("hydrate skipped — cloud fetch failed."));
        co_return;
    }
    int added = 0;
    int replaced = 0;
    for (const AgentSelfMemory &memory : *cloud) {
        const bool existed = (co_await local->getMemory(memory.agentId)).has_value();
        co_await local->saveMemory(memory);
        existed ? ++replaced : ++added;
    }
    log().info(QStringLiteral("hydrated self-memories: +%1 new, %2 overridden.").arg(added).arg(replaced));
}

const Provider<AgentSelfMemoryCloudSync> agentSelfMemoryCloudSyncProvider{
    "agentSelfMemoryCloudSync", perUser, [](Ref &ref) {
        ref.watch(supabaseAuthProvider);
        return std::make_unique<AgentSelfMemoryCloudSync>(ref.container().hold(supabaseAuthProvider));
    }};

const Provider<AgentSelfMemoryRepository> agentSelfMemoryRepositoryProvider{
    "agentSelfMemoryRepository", perUser, [](Ref &ref) -> std::unique_ptr<AgentSelfMemoryRepository> {
        ref.watch(agentSelfMemoryCloudSyncProvider);
        auto local = std::make_shared<MockAgentSelfMemoryRepository>(ref.watch(jsonStoreProvider));
        return std::make_unique<CloudSyncingAgentSelfMemoryRepository>(
            std::move(local), ref.container().hold(agentSelfMemoryCloudSyncProvider));
    }};

} // namespace corvanell
