#pragma once

#include "core/auth/supabase_auth_service.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/storage/stored_keys.h"
#include "shared/models/agent_self_memory.h"
#include "shared/records/cloud_record_sync.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Says whose record a store has just written or deleted, whoever wrote it
// (a screen, the updater after a reply, the session's cloud hydrate).
class AgentSelfMemoryChanges : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed(const QString &agentId);
};

// Where the agents' self-notes live, one record per agent.
class AgentSelfMemoryRepository {
public:
    virtual ~AgentSelfMemoryRepository() = default;
    virtual AgentSelfMemoryChanges &changes() { return m_changes; }
    virtual QCoro::Task<std::optional<AgentSelfMemory>> getMemory(QString agentId) = 0;
    // Replaces the agent's record in place, or appends it; the record saved.
    virtual QCoro::Task<AgentSelfMemory> saveMemory(AgentSelfMemory memory) = 0;
    virtual QCoro::Task<> deleteMemory(QString agentId) = 0;
    virtual QCoro::Task<QList<AgentSelfMemory>> getAllMemories() = 0;

private:
    AgentSelfMemoryChanges m_changes;
};

// The device's store: every record in one JSON list under
// "repo.agent_self_memories.v1", loaded on first use and kept; every change
// rewrites the whole list before it completes.
class MockAgentSelfMemoryRepository final : public AgentSelfMemoryRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.agent_self_memories.v1"));

    explicit MockAgentSelfMemoryRepository(JsonStore &store) : m_store(store) {}

    QCoro::Task<std::optional<AgentSelfMemory>> getMemory(QString agentId) override;
    QCoro::Task<AgentSelfMemory> saveMemory(AgentSelfMemory memory) override;
    QCoro::Task<> deleteMemory(QString agentId) override;
    QCoro::Task<QList<AgentSelfMemory>> getAllMemories() override;

private:
    void ensure();
    QCoro::Task<> persist();

    JsonStore &m_store;
    std::optional<QList<AgentSelfMemory>> m_records;
};

// The signed-in user's rows of "agent_self_notes" (user_id, agent_id,
// payload = the record's JSON), fetched in no order. Nothing throws; failures
// are logged under "SelfMemSync" and give the neutral value.
class AgentSelfMemoryCloudSync : public CloudRecordSync<AgentSelfMemory> {
public:
    explicit AgentSelfMemoryCloudSync(std::shared_ptr<SupabaseAuthService> auth);
    static const AppLogger &logger();
};

// The store callers use: the local store first, then the cloud row written
// or deleted in the background. No queue of failed uploads: the next save of
// the agent, or the next session's push, sends the whole record again. A
// delete (a reset) that has not landed is kept in `pendingDeletes`: the push
// sends it again first, and the merge does not bring the notes back.
class CloudSyncingAgentSelfMemoryRepository final : public AgentSelfMemoryRepository {
public:
    static inline const QString kPendingDeletesKey =
        declareUserKey(QStringLiteral("repo.agent_self_memories.pending_deletes.v1"));

    CloudSyncingAgentSelfMemoryRepository(std::shared_ptr<AgentSelfMemoryRepository> local,
                                          std::shared_ptr<AgentSelfMemoryCloudSync> sync,
                                          std::shared_ptr<PendingCloudDeletes> pendingDeletes)
        : m_local(std::move(local)), m_sync(std::move(sync)),
          m_writes(std::make_shared<OrderedCloudWrites<AgentSelfMemory>>(m_sync, AgentSelfMemoryCloudSync::logger())) {
        m_writes->trackDeletes(std::move(pendingDeletes));
    }

    QCoro::Task<std::optional<AgentSelfMemory>> getMemory(QString agentId) override;
    QCoro::Task<AgentSelfMemory> saveMemory(AgentSelfMemory memory) override;
    QCoro::Task<> deleteMemory(QString agentId) override;
    QCoro::Task<QList<AgentSelfMemory>> getAllMemories() override;
    // The local store's: every write lands there.
    AgentSelfMemoryChanges &changes() override { return m_local->changes(); }

    // Every local record upserted in turn: "initial push: <n> succeeded, <m> failed."
    QCoro::Task<> pushAllLocal();
    // Each cloud record replaces the agent's local one; local-only records stay.
    QCoro::Task<> hydrateFromCloud();

    AgentSelfMemoryRepository &local() { return *m_local; }
    // Cloud writes asked for and not yet answered.
    int pendingCloudWrites() const { return m_writes->pending(); }

private:
    std::shared_ptr<AgentSelfMemoryRepository> m_local;
    std::shared_ptr<AgentSelfMemoryCloudSync> m_sync;
    std::shared_ptr<OrderedCloudWrites<AgentSelfMemory>> m_writes;
};

extern const Provider<AgentSelfMemoryCloudSync> agentSelfMemoryCloudSyncProvider;
extern const Provider<AgentSelfMemoryRepository> agentSelfMemoryRepositoryProvider;

} // namespace corvanell
