/*
 * Keeps the skill ids granted to each agent in local storage and mirrors changes to the cloud. A
 * notifier updates its own list first, then goes through the syncing repository, which writes
 * locally and queues one cloud call per changed agent and skill pair. Revokes are also recorded as
 * pending until they land, so that a later push can repeat them and a hydrate does not bring the
 * old grant back. The local repository's changed signal carries stored changes back to the
 * notifiers.
 */
#include "features/skills/repositories/agent_skill_grants_repository.h"

#include "core/utils/logger.h"
#include "features/skills/services/agent_skill_cloud_sync.h"
#include "features/skills/skills_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace corvanell {

namespace {
const AppLogger &grantLog() {
    static const AppLogger logger(lcSkills, "GrantSync");
    return logger;
}

// Keeps the first of equal ids and the order: [a, b, a] becomes [a, b].
QStringList withoutDuplicates(const QStringList &ids) {
    QStringList out;
    for (const auto &id : ids)
        if (!out.contains(id)) out.append(id);
    return out;
}
} // namespace

// Reads the stored text anew on each call. Missing, empty or unparsable text gives an empty map;
// an agent whose value is not an array is left out, and so are non-string and repeated ids within
// a list.
SkillGrantMap AgentSkillGrantsRepository::loadAll() const {
    SkillGrantMap grants;
    const auto text = m_prefs.getString(kStorageKey);
    if (!text || text->isEmpty()) return grants;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject()) return grants;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isArray()) continue;
        QStringList ids;
        for (const auto &v : it.value().toArray())
            if (v.isString() && !ids.contains(v.toString())) ids.append(v.toString());
        grants.insert(it.key(), ids);
    }
    return grants;
}

QCoro::Task<> AgentSkillGrantsRepository::setGrants(QString agentId, QStringList ids) {
    SkillGrantMap grants = loadAll();
    // An agent without skills loses its key instead of keeping an empty array.
    if (ids.isEmpty())
        grants.remove(agentId);
    else
        grants.insert(agentId, withoutDuplicates(ids));
    QJsonObject o;
    for (auto it = grants.cbegin(); it != grants.cend(); ++it) o.insert(it.key(), QJsonArray::fromStringList(it.value()));
    // This object may be destroyed while the write is suspended; the guarded pointer then turns
    // null and the signal is skipped.
    QPointer<AgentSkillGrantsRepository> self(this);
    co_await m_prefs.setString(kStorageKey, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    if (self) Q_EMIT self->changed(agentId);
}

namespace {
// One agent and skill, as the pending revokes name them.
QString pairKey(const QString &agentId, const QString &skillId) { return agentId + QChar(u'\n') + skillId; }

// A revoke that landed is forgotten, unless its user is no longer the one
// signed in (their keys are gone by then).
QCoro::Task<> sendGrant(std::shared_ptr<AgentSkillCloudSync> sync, std::shared_ptr<PendingCloudDeletes> revokes,
                        std::optional<QString> user, QString agentId, QString skillId, bool granted) {
    // The result of a grant is not needed: the skill is in the local store, so pushAllLocal sends
    // it again.
    if (granted) {
        co_await sync->grant(std::move(agentId), std::move(skillId));
        co_return;
    }
    // The ids are not moved here, as they are needed again for the key once the call returns.
    const bool landed = co_await sync->revoke(agentId, skillId);
    if (landed && revokes && user && sync->userId() == user) revokes->drop(*user, pairKey(agentId, skillId));
}
} // namespace

QCoro::Task<> CloudSyncingAgentSkillGrantsRepository::setGrants(QString agentId, QStringList ids) {
    // Copies of the shared pointers live in the coroutine frame, so the code after the co_await
    // does not touch this object, which may be gone by then.
    auto local = m_local;
    auto sync = m_sync;
    auto writes = m_writes;
    auto revokes = m_revokes;
    // Must be read before the local write, or the comparison below would find no difference and
    // send nothing.
    const QStringList before = local->grantsFor(agentId);
    co_await local->setGrants(agentId, ids);
    const auto user = sync->userId();
    if (!user) co_return;
    const auto send = [&](const QString &skillId, bool granted) {
        // The key holds both ids, so one pair's writes keep their order.
        const QString key = pairKey(agentId, skillId);
        // Recorded before the call is queued, so a hydrate running in the meantime already skips
        // this pair. Granting the skill again withdraws the pending revoke.
        if (revokes) granted ? revokes->drop(*user, key) : revokes->add(*user, key);
        // The queued function may run after this coroutine has ended, so it captures by value,
        // unlike the outer lambda, which is used up within this frame.
        writes->enqueue(key, [sync, revokes, user, agentId, skillId, granted] {
            return sendGrant(sync, revokes, user, agentId, skillId, granted);
        });
    };
    // With [a, b] before and [b, c] now, c is granted and a is revoked; b causes no call.
    for (const auto &id : ids)
        if (!before.contains(id)) send(id, true);
    for (const auto &id : before)
        if (!ids.contains(id)) send(id, false);
}

QCoro::Task<> CloudSyncingAgentSkillGrantsRepository::pushAllLocal() {
    auto local = m_local;
    auto sync = m_sync;
    auto revokes = m_revokes;
    const auto user = sync->userId();
    if (!user) co_return;
    if (revokes)
        for (const QString &key : revokes->ids(*user)) {
            // Undoes pairKey by splitting at the first newline, which relies on agent ids
            // containing none. A revoke that fails here stays pending for the next push.
            const auto agentId = key.section(QChar(u'\n'), 0, 0);
            const auto skillId = key.section(QChar(u'\n'), 1);
            co_await sendGrant(sync, revokes, user, agentId, skillId, false);
        }
    int synced = 0;
    // A private copy, so grants changed during the awaits do not disturb the iteration.
    const SkillGrantMap grants = local->loadAll();
    for (auto it = grants.cbegin(); it != grants.cend(); ++it)
        for (const auto &skillId : it.value()) {
            const bool ok = co_await sync->grant(it.key(), skillId);
            if (ok) ++synced;
        }
    grantLog().info(QStringLiteral("initial grant push: %1 grants synced.").arg(synced));
}

QCoro::Task<> CloudSyncingAgentSkillGrantsRepository::hydrateFromCloud() {
    auto revokes = m_revokes;
    auto local = m_local;
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    const auto cloud = co_await sync->fetchAllGrants();
    // An empty optional means the fetch failed; an empty map is a valid answer and passes on to
    // the loop.
    if (!cloud) {
        grantLog().info(QStringLiteral("grant hydrate skipped — cloud fetch failed."));
        co_return;
    }
    // Loaded after the fetch, so local changes made while it was running are included.
    const SkillGrantMap before = local->loadAll();
    const auto user = sync->userId();
    int agents = 0;
    for (auto it = cloud->cbegin(); it != cloud->cend(); ++it) {
        QStringList merged = before.value(it.key());
        const auto localCount = merged.size();
        for (const auto &id : it.value()) {
            // A revoke still on its way: the cloud's row is the old grant.
            if (revokes && user && revokes->contains(*user, pairKey(it.key(), id))) continue;
            if (!merged.contains(id)) merged.append(id);
        }
        // Merging adds ids and removes none, so a larger size is enough to detect a change. The
        // write goes to the local repository directly, which keeps fetched grants from being
        // queued for the cloud again. With [a] stored, [a, b] in the cloud and a revoke of b
        // pending, nothing is written.
        if (merged.size() > localCount) {
            co_await local->setGrants(it.key(), merged);
            ++agents;
        }
    }
    grantLog().info(QStringLiteral("hydrated grants for %1 agents.").arg(agents));
}

// The ids are loaded through m_repo and m_agentId, so both must be declared before m_ids in the
// class.
AgentSkillGrantsNotifier::AgentSkillGrantsNotifier(QString agentId,
                                                   std::shared_ptr<CloudSyncingAgentSkillGrantsRepository> repo)
    : m_agentId(std::move(agentId)), m_repo(std::move(repo)), m_ids(m_repo->grantsFor(m_agentId)) {
    // Listens to the local repository, so ids merged by hydrateFromCloud arrive here too.
    connect(&m_repo->local(), &AgentSkillGrantsRepository::changed, this, [this](const QString &agentId) {
        if (agentId != m_agentId) return;
        const QStringList stored = m_repo->grantsFor(m_agentId);
        // publish has already set m_ids, so the echo of its own write normally stops here without
        // a second signal.
        if (stored == m_ids) return;
        m_ids = stored;
        Q_EMIT changed();
    });
}

QCoro::Task<> AgentSkillGrantsNotifier::install(QString skillId) {
    QStringList ids = m_ids;
    if (!ids.contains(skillId)) ids.append(skillId);
    return publish(std::move(ids));
}

QCoro::Task<> AgentSkillGrantsNotifier::uninstall(QString skillId) {
    QStringList ids = m_ids;
    ids.removeAll(skillId);
    return publish(std::move(ids));
}

QCoro::Task<> AgentSkillGrantsNotifier::toggle(QString skillId, bool on) {
    return on ? install(std::move(skillId)) : uninstall(std::move(skillId));
}

// Shows the new list before it is stored. The repository and agent id are copied first, so the
// write can go on if the notifier is destroyed meanwhile. An unchanged list raises no signal but
// is still written.
QCoro::Task<> AgentSkillGrantsNotifier::publish(QStringList ids) {
    auto repo = m_repo;
    const QString agentId = m_agentId;
    if (ids != m_ids) {
        m_ids = ids;
        Q_EMIT changed();
    }
    co_await repo->setGrants(agentId, std::move(ids));
}

const Provider<AgentSkillGrantsRepository> localAgentSkillGrantsRepositoryProvider{
    "localAgentSkillGrantsRepository", perUser,
    [](Ref &ref) { return std::make_unique<AgentSkillGrantsRepository>(ref.watch(localStorageProvider)); }};

const Provider<CloudSyncingAgentSkillGrantsRepository> agentSkillGrantsRepositoryProvider{
    "agentSkillGrantsRepository", perUser, [](Ref &ref) {
        ref.watch(localAgentSkillGrantsRepositoryProvider);
        ref.watch(agentSkillCloudSyncProvider);
        // The pending revokes use the same local storage provider as the grants, under a key of
        // their own.
        return std::make_unique<CloudSyncingAgentSkillGrantsRepository>(
            ref.container().hold(localAgentSkillGrantsRepositoryProvider),
            ref.container().hold(agentSkillCloudSyncProvider),
            std::make_shared<PendingCloudDeletes>(ref.read(localStorageProvider),
                                                  CloudSyncingAgentSkillGrantsRepository::kPendingRevokesKey));
    }};

const Family<AgentSkillGrantsNotifier, QString> agentSkillGrantsProvider{
    "agentSkillGrants", perUser, [](Ref &ref, const QString &agentId) {
        ref.watch(agentSkillGrantsRepositoryProvider);
        return std::make_unique<AgentSkillGrantsNotifier>(agentId,
                                                          ref.container().hold(agentSkillGrantsRepositoryProvider));
    }};

} // namespace corvanell
