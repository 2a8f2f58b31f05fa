#pragma once

#include "core/di/container.h"
#include "core/utils/keyed_serial_queue.h"
#include "core/storage/json_store.h"
#include "core/storage/stored_keys.h"
#include "features/skills/models/agent_skill.h"
#include "shared/records/pending_cloud_deletes.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentSkillCloudSync;

// The user's markdown skills on the device, one JSON list under
// "agent_skills.custom.v1". Reads go to the preferences store each time (it
// holds its values in memory); every write rewrites the whole list and then
// emits `changed`.
class CustomAgentSkillRepository : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("agent_skills.custom.v1"));

    explicit CustomAgentSkillRepository(JsonStore &store) : m_store(store) {}

    // Stored order; malformed elements skipped; every record comes back custom.
    QList<AgentSkill> loadAll() const;
    // Replaces the first skill with that id in place, or appends; a skill
    // that is not custom is ignored.
    QCoro::Task<> upsert(AgentSkill skill);
    // Drops every skill with that id; writes only when one was dropped.
    QCoro::Task<> remove(QString id);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> save(QList<AgentSkill> skills);
    JsonStore &m_store;
};

// The store callers change: local first, then the upload or the delete
// started without waiting, one at a time per skill id in the order asked.
// The session bootstrap pushes and merges through it. A delete the backend
// did not take is kept (`pendingDeletes`, under its own per-user key) until
// it lands: the push sends it again first and the merge leaves the skill
// out meanwhile; a later upload of the same id supersedes it.
class CloudSyncingCustomAgentSkillRepository {
public:
    static inline const QString kPendingDeletesKey =
        declareUserKey(QStringLiteral("agent_skills.custom.pending_deletes.v1"));

    CloudSyncingCustomAgentSkillRepository(std::shared_ptr<CustomAgentSkillRepository> local,
                                           std::shared_ptr<AgentSkillCloudSync> sync,
                                           std::shared_ptr<PendingCloudDeletes> pendingDeletes = nullptr)
        : m_local(std::move(local)), m_sync(std::move(sync)), m_deletes(std::move(pendingDeletes)) {}

    QList<AgentSkill> loadAll() const { return m_local->loadAll(); }
    QCoro::Task<> upsert(AgentSkill skill);
    QCoro::Task<> remove(QString id);
    // Every local skill upserted in turn: "initial skill push: <n> succeeded, <m> failed."
    QCoro::Task<> pushAllLocal();
    // The cloud copy wins per id; local-only skills stay; new ids appended.
    QCoro::Task<> hydrateFromCloud();

    CustomAgentSkillRepository &local() { return *m_local; }
    // Cloud writes asked for and not yet answered.
    int pendingCloudWrites() const { return m_writes->pending(); }

private:
    std::shared_ptr<CustomAgentSkillRepository> m_local;
    std::shared_ptr<AgentSkillCloudSync> m_sync;
    std::shared_ptr<PendingCloudDeletes> m_deletes;
    std::shared_ptr<KeyedSerialQueue> m_writes = std::make_shared<KeyedSerialQueue>("SkillSync");
};

extern const Provider<CustomAgentSkillRepository> localCustomAgentSkillRepositoryProvider;
extern const Provider<CloudSyncingCustomAgentSkillRepository> customAgentSkillRepositoryProvider;

} // namespace corvanell
