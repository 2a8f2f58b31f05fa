/*
 * Keeps custom markdown skills in a local JSON list and mirrors changes to the cloud. A change is
 * saved on the device first; the matching cloud request is then queued under the skill's id and
 * not awaited. A removal also leaves a pending note, which goes away once the delete succeeds or
 * the id is saved again. The push and the merge read these notes, so a failed delete is neither
 * forgotten nor undone by older cloud data.
 */
#include "features/skills/repositories/custom_agent_skill_repository.h"

#include "core/storage/local_storage_service.h"
#include "core/utils/logger.h"
#include "features/skills/services/agent_skill_cloud_sync.h"
#include "features/skills/skills_log.h"

#include <QPointer>
#include <QSet>

namespace corvanell {

namespace {
const AppLogger &syncLog() {
    static const AppLogger logger(lcSkills, "SkillSync");
    return logger;
}
} // namespace

QList<AgentSkill> CustomAgentSkillRepository::loadAll() const {
    QList<AgentSkill> skills = m_store.loadList(kStorageKey, &AgentSkill::fromJson);
    // Set after decoding, whatever the JSON held, so that a loaded skill passes the custom-only
    // checks in upsert and upsertSkill.
    for (auto &s : skills) s.source = AgentSkillSource::custom;
    return skills;
}

QCoro::Task<> CustomAgentSkillRepository::upsert(AgentSkill skill) {
    if (skill.source != AgentSkillSource::custom) co_return;
    QList<AgentSkill> skills = loadAll();
    bool replaced = false;
    // Stops at the first match, so the skill keeps its place: with a, b, c stored, saving b gives
    // a, new b, c, and saving d gives a, b, c, d.
    for (auto &s : skills) {
        if (s.id == skill.id) {
            s = skill;
            replaced = true;
            break;
        }
    }
    if (!replaced) skills.append(skill);
    co_await save(std::move(skills));
}

QCoro::Task<> CustomAgentSkillRepository::remove(QString id) {
    QList<AgentSkill> skills = loadAll();
    const auto before = skills.size();
    skills.removeIf([&](const AgentSkill &s) { return s.id == id; });
    // An unchanged size means no skill had the id; leaving here avoids a needless write and a
    // `changed` signal without a change.
    if (skills.size() == before) co_return;
    co_await save(std::move(skills));
}

QCoro::Task<> CustomAgentSkillRepository::save(QList<AgentSkill> skills) {
    // The repository may be destroyed while the save is suspended; the QPointer is then null and
    // the signal is skipped.
    QPointer<CustomAgentSkillRepository> self(this);
    co_await m_store.saveList(kStorageKey, std::move(skills), [](const AgentSkill &s) { return s.toJson(); });
    if (self) Q_EMIT self->changed();
}

namespace {
// Parameters are taken by value so that the coroutine's own frame keeps the service and the skill
// alive until the request ends.
QCoro::Task<> sendUpsert(std::shared_ptr<AgentSkillCloudSync> sync, AgentSkill skill) {
    co_await sync->upsertSkill(std::move(skill));
}
// Forgets the pending delete once it landed, unless the user who asked for
// it is no longer the one signed in.
QCoro::Task<> sendDelete(std::shared_ptr<AgentSkillCloudSync> sync, std::shared_ptr<PendingCloudDeletes> pending,
                         std::optional<QString> user, QString id) {
    const bool landed = co_await sync->deleteSkill(id);
    // Without a user at the time of the removal no note was made, so there is none to drop.
    if (landed && pending && user && sync->userId() == user) pending->drop(*user, id);
}
} // namespace

QCoro::Task<> CloudSyncingCustomAgentSkillRepository::upsert(AgentSkill skill) {
    // Members are copied before the first suspension; the code after it uses only these locals,
    // since this object may be gone by then.
    auto local = m_local;
    auto sync = m_sync;
    auto writes = m_writes;
    auto pending = m_deletes;
    co_await local->upsert(skill);
    const QString id = skill.id;
    // The id is in use again, and a note left behind would make hydrateFromCloud skip it.
    if (const auto user = sync->userId(); user && pending) pending->drop(*user, id);
    writes->enqueue(id, [sync, skill = std::move(skill)] { return sendUpsert(sync, skill); });
}

QCoro::Task<> CloudSyncingCustomAgentSkillRepository::remove(QString id) {
    auto local = m_local;
    auto sync = m_sync;
    auto writes = m_writes;
    auto pending = m_deletes;
    co_await local->remove(id);
    const auto user = sync->userId();
    // Noted before the request is queued, so a request that fails or never runs still leaves
    // something for the next push to resend.
    if (user && pending) pending->add(*user, id);
    writes->enqueue(id, [sync, pending, user, id] { return sendDelete(sync, pending, user, id); });
}

QCoro::Task<> CloudSyncingCustomAgentSkillRepository::pushAllLocal() {
    auto local = m_local;
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    if (const auto pending = m_deletes; pending) {
        const auto user = sync->userId();
        // Each resend is awaited, so the uploads below start only after the deletes were answered;
        // one that fails keeps its note.
        if (user)
            for (const QString &id : pending->ids(*user)) co_await sendDelete(sync, pending, user, id);
    }
    int succeeded = 0;
    int failed = 0;
    // Walks a snapshot of the list. A failed upload comes back as false and does not stop the
    // rest: three skills with one failure log 2 succeeded, 1 failed.
    for (const AgentSkill &skill : local->loadAll()) {
        const bool ok = co_await sync->upsertSkill(skill);
        ok ? ++succeeded : ++failed;
    }
    syncLog().info(QStringLiteral("initial skill push: %1 succeeded, %2 failed.").arg(succeeded).arg(failed));
}

QCoro::Task<> CloudSyncingCustomAgentSkillRepository::hydrateFromCloud() {
    auto local = m_local;
    auto sync = m_sync;
    if (!sync->isAvailable()) co_return;
    auto pending = m_deletes;
    const auto cloud = co_await sync->fetchAllSkills();
    // No value means the fetch gave no answer; an empty list is a valid answer and goes on to log
    // zero counts.
    if (!cloud) {
        syncLog().info(QStringLiteral("skill hydrate skipped — cloud fetch failed."));
        co_return;
    }
    // Ids held before the merge, used only for counting: with a, b here and b, c in the cloud, the
    // log says +1 new, 1 overridden.
    QSet<QString> before;
    for (const auto &s : local->loadAll()) before.insert(s.id);
    int added = 0;
    int overridden = 0;
    const auto user = sync->userId();
    for (const AgentSkill &skill : *cloud) {
        // A skill deleted here whose delete has not landed stays deleted.
        if (pending && user && pending->contains(*user, skill.id)) continue;
        AgentSkill custom = skill.asCustom();
        // Goes to the local store directly, so merged skills are not queued for upload again.
        // asCustom comes first because that store ignores other sources.
        co_await local->upsert(custom);
        before.contains(custom.id) ? ++overridden : ++added;
    }
    syncLog().info(QStringLiteral("hydrated custom skills: +%1 new, %2 overridden.").arg(added).arg(overridden));
}

const Provider<CustomAgentSkillRepository> localCustomAgentSkillRepositoryProvider{
    "localCustomAgentSkillRepository", perUser,
    [](Ref &ref) { return std::make_unique<CustomAgentSkillRepository>(ref.watch(jsonStoreProvider)); }};

const Provider<CloudSyncingCustomAgentSkillRepository> customAgentSkillRepositoryProvider{
    "customAgentSkillRepository", perUser, [](Ref &ref) {
        ref.watch(localCustomAgentSkillRepositoryProvider);
        ref.watch(agentSkillCloudSyncProvider);
        return std::make_unique<CloudSyncingCustomAgentSkillRepository>(
            ref.container().hold(localCustomAgentSkillRepositoryProvider),
            ref.container().hold(agentSkillCloudSyncProvider),
            std::make_shared<PendingCloudDeletes>(ref.read(localStorageProvider),
                                                  CloudSyncingCustomAgentSkillRepository::kPendingDeletesKey));
    }};

} // namespace corvanell
