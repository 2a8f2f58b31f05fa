#pragma once

#include "core/di/container.h"
#include "core/utils/keyed_serial_queue.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/stored_keys.h"
#include "shared/records/pending_cloud_deletes.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentSkillCloudSync;

// Which markdown skills each agent may use: one JSON object under
// "agent_skills.grants.v1", agent id -> array of skill ids (an agent without
// grants has no entry). A set keeps its first-granted order.
using SkillGrantMap = QMap<QString, QStringList>;

class AgentSkillGrantsRepository : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("agent_skills.grants.v1"));

    explicit AgentSkillGrantsRepository(LocalStorageService &prefs) : m_prefs(prefs) {}

    // Missing, unreadable or non-object text gives no grants; entries whose
    // value is no array are skipped, and so are array elements that are no text.
    SkillGrantMap loadAll() const;
    QStringList grantsFor(const QString &agentId) const { return loadAll().value(agentId); }
    // Rewrites the whole map; an empty set removes the agent's entry.
    QCoro::Task<> setGrants(QString agentId, QStringList ids);

Q_SIGNALS:
    void changed(const QString &agentId);

private:
    LocalStorageService &m_prefs;
};

// Local first; then, while signed in, only the difference goes to the cloud:
// a grant per added id and a revoke per removed one, started without waiting
// and sent one at a time per agent and skill in the order asked (a tick and
// an untick in quick succession must not reach the table swapped). A revoke
// the backend did not take is kept (`pendingRevokes`, under its own per-user
// key) until it lands: the push sends it again first, and the merge from the
// cloud does not grant that skill back.
class CloudSyncingAgentSkillGrantsRepository {
public:
    static inline const QString kPendingRevokesKey = declareUserKey(QStringLiteral("agent_skills.grants.pending_revokes.v1"));

    CloudSyncingAgentSkillGrantsRepository(std::shared_ptr<AgentSkillGrantsRepository> local,
                                           std::shared_ptr<AgentSkillCloudSync> sync,
                                           std::shared_ptr<PendingCloudDeletes> pendingRevokes)
        : m_local(std::move(local)), m_sync(std::move(sync)), m_revokes(std::move(pendingRevokes)) {}

    QStringList grantsFor(const QString &agentId) const { return m_local->grantsFor(agentId); }
    QCoro::Task<> setGrants(QString agentId, QStringList ids);
    // "initial grant push: <count> grants synced."
    QCoro::Task<> pushAllLocal();
    // Adds the cloud's grants to the local ones; never removes a local grant.
    QCoro::Task<> hydrateFromCloud();

    AgentSkillGrantsRepository &local() { return *m_local; }
    // Cloud writes asked for and not yet answered.
    int pendingCloudWrites() const { return m_writes->pending(); }

private:
    std::shared_ptr<AgentSkillGrantsRepository> m_local;
    std::shared_ptr<AgentSkillCloudSync> m_sync;
    std::shared_ptr<PendingCloudDeletes> m_revokes;
    std::shared_ptr<KeyedSerialQueue> m_writes = std::make_shared<KeyedSerialQueue>("GrantSync");
};

// One agent's granted skill ids. Its state follows the store, so a grant
// merged from the cloud shows on a screen already open.
class AgentSkillGrantsNotifier : public QObject {
    Q_OBJECT
public:
    AgentSkillGrantsNotifier(QString agentId, std::shared_ptr<CloudSyncingAgentSkillGrantsRepository> repo);

    const QStringList &skillIds() const { return m_ids; }
    bool isGranted(const QString &skillId) const { return m_ids.contains(skillId); }
    QCoro::Task<> install(QString skillId);
    QCoro::Task<> uninstall(QString skillId);
    QCoro::Task<> toggle(QString skillId, bool on);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> publish(QStringList ids);
    QString m_agentId;
    std::shared_ptr<CloudSyncingAgentSkillGrantsRepository> m_repo;
    QStringList m_ids;
};

extern const Provider<AgentSkillGrantsRepository> localAgentSkillGrantsRepositoryProvider;
extern const Provider<CloudSyncingAgentSkillGrantsRepository> agentSkillGrantsRepositoryProvider;
extern const Family<AgentSkillGrantsNotifier, QString> agentSkillGrantsProvider;

} // namespace corvanell
