/*
 * Wraps each kind of user data in a step that pushes local data to the cloud, merges the cloud's
 * data back and then renews what is shown from it. Which class a kind gets depends on its store: a
 * repository that may mirror, the connection manager, skills with their grants, or a local store
 * with nothing to mirror. The providers at the end build one step per user and kind, and
 * `mirrorStepsProvider` gathers them in a fixed order. A step may be replaced while one of its
 * tasks is suspended, so the tasks hold their own shared pointers to the stores they use.
 */
#include "features/session/services/mirror_step.h"

#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/integrations/services/mcp_connection_manager.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"

namespace corvanell {

namespace {

// A kind whose store is a cloud-mirroring decorator: push and merge through
// it, then drop the kind's list state so that it reloads.
template <class Repository, class Mirroring>
class RepositoryMirrorStep final : public MirrorStep {
public:
    // The cast reads the member, not the parameter, which has been moved from by then. This relies
    // on `m_repository` being declared before `m_mirroring`, as members are initialised in
    // declaration order.
    RepositoryMirrorStep(QString name, QString repoName, std::shared_ptr<Repository> repository,
                         Container &container, const ProviderBase *list)
        : m_name(std::move(name)),
          m_repoName(std::move(repoName)),
          m_repository(std::move(repository)),
          m_mirroring(dynamic_cast<Mirroring *>(m_repository.get())),
          m_container(&container),
          m_list(list) {}

    QString name() const override { return m_name; }
    QString repoName() const override { return m_repoName; }
    // Decided once, at construction: a plain store fails the cast, and then `push` and `hydrate`
    // finish without doing anything.
    bool isCloudSyncing() const override { return m_mirroring != nullptr; }

    QCoro::Task<> push() override {
        // `m_mirroring` is a bare pointer into the repository, so this copy keeps the object alive
        // until the push ends, even if the step itself is destroyed first.
        auto keep = m_repository;
        if (m_mirroring) co_await m_mirroring->pushAllLocal();
    }
    QCoro::Task<> hydrate() override {
        // Kept for the same reason as in `push`.
        auto keep = m_repository;
        if (m_mirroring) co_await m_mirroring->hydrateFromCloud();
    }
    void merged() override {
        // Does nothing when the container has gone or the kind has no list. It does not look at
        // `m_mirroring`, so a plain store's list is invalidated as well.
        if (m_container && m_list) m_container->invalidate(*m_list);
    }

private:
    QString m_name;
    QString m_repoName;
    std::shared_ptr<Repository> m_repository;
    // The same object as `m_repository`, seen as its mirroring type; not owned, and null for a
    // plain store.
    Mirroring *m_mirroring;
    QPointer<Container> m_container;
    // Not owned: points at a provider with static lifetime, or is null.
    const ProviderBase *m_list;
};

// The kinds whose cloud mirror is not in this build: their local stores are
// plain ones, so the bootstrap logs that it skips them.
class LocalOnlyMirrorStep final : public MirrorStep {
public:
    LocalOnlyMirrorStep(QString name, QString repoName) : m_name(std::move(name)), m_repoName(std::move(repoName)) {}
    QString name() const override { return m_name; }
    QString repoName() const override { return m_repoName; }
    // Lets a caller tell "skipped" from "done", since the two tasks below also complete normally.
    bool isCloudSyncing() const override { return false; }
    QCoro::Task<> push() override { co_return; }
    QCoro::Task<> hydrate() override { co_return; }

private:
    QString m_name;
    QString m_repoName;
};

// MCP servers: the connection manager loads the stored servers and the
// user's cloud-only ones; then every server is pushed (tokens never are).
class McpServerMirrorStep final : public MirrorStep {
public:
    explicit McpServerMirrorStep(std::shared_ptr<McpConnectionManager> manager) : m_manager(std::move(manager)) {}
    QString name() const override { return QStringLiteral("MCP server"); }
    // Asks for the reverse of the usual order. Pushing first would send the manager's servers
    // before it had loaded them, and the cloud-only ones would be absent from the push.
    bool hydratesFirst() const override { return true; }
    QCoro::Task<> hydrate() override {
        // A copy in the task, so the manager outlives the await without the step.
        auto manager = m_manager;
        co_await manager->hydrate();
    }
    QCoro::Task<> push() override {
        auto manager = m_manager;
        co_await manager->pushAll();
    }

private:
    std::shared_ptr<McpConnectionManager> m_manager;
};

// Markdown skills and their grants, in this order: push skills, merge
// skills, push grants, merge grants (the grant merge only adds).
class SkillMirrorStep final : public MirrorStep {
public:
    SkillMirrorStep(std::shared_ptr<CloudSyncingCustomAgentSkillRepository> skills,
                    std::shared_ptr<CloudSyncingAgentSkillGrantsRepository> grants,
                    std::shared_ptr<AgentSkillRegistry> registry)
        : m_skills(std::move(skills)), m_grants(std::move(grants)), m_registry(std::move(registry)) {}
    QString name() const override { return QStringLiteral("skill"); }
    // Covers the skills only. The grants' push waits in `hydrate`, because it has to follow the
    // merge of the skills and a step has just these two tasks to order.
    QCoro::Task<> push() override {
        auto skills = m_skills;
        co_await skills->pushAllLocal();
    }
    QCoro::Task<> hydrate() override {
        // Both are copied before the first await; after it the step may be gone and its members
        // can no longer be read.
        auto skills = m_skills;
        auto grants = m_grants;
        co_await skills->hydrateFromCloud();
        // The skills from the cloud have been merged by now, so the grants are handled against the
        // full set. An exception in one of these calls ends the task and the later ones do not
        // run.
        co_await grants->pushAllLocal();
        co_await grants->hydrateFromCloud();
    }
    // The registry is used without a check, so the step must be made with one. Both skills and
    // grants are merged by the time `hydrate` completes, so one reload covers them.
    void merged() override { m_registry->reload(); }

private:
    std::shared_ptr<CloudSyncingCustomAgentSkillRepository> m_skills;
    std::shared_ptr<CloudSyncingAgentSkillGrantsRepository> m_grants;
    std::shared_ptr<AgentSkillRegistry> m_registry;
};

} // namespace

const Provider<MirrorStep> agentMirrorStepProvider{"agentMirrorStep", perUser, [](Ref &ref) -> std::unique_ptr<MirrorStep> {
    // The step checks just once whether its store mirrors, so it has to be built again when the
    // repository is replaced; watching the provider ties the two together. The other repository
    // steps below do the same.
    ref.watch(agentRepositoryProvider);
    return std::make_unique<RepositoryMirrorStep<AgentRepository, CloudSyncingAgentRepository>>(
        QStringLiteral("agent"), QStringLiteral("agent"), ref.container().hold(agentRepositoryProvider),
        ref.container(), &agentListProvider);
}};

// Watches nothing, as a local-only step holds no store that could be replaced.
const Provider<MirrorStep> teamMirrorStepProvider{"teamMirrorStep", perUser, [](Ref &) -> std::unique_ptr<MirrorStep> {
    return std::make_unique<LocalOnlyMirrorStep>(QStringLiteral("team"), QStringLiteral("team"));
}};

const Provider<MirrorStep> organisationMirrorStepProvider{
    "organisationMirrorStep", perUser, [](Ref &) -> std::unique_ptr<MirrorStep> {
        // The two names may differ: this kind is "organisation" by name and "org" as a repository.
        return std::make_unique<LocalOnlyMirrorStep>(QStringLiteral("organisation"), QStringLiteral("org"));
    }};

const Provider<MirrorStep> agentConnectionMirrorStepProvider{
    "agentConnectionMirrorStep", perUser, [](Ref &) -> std::unique_ptr<MirrorStep> {
        return std::make_unique<LocalOnlyMirrorStep>(QStringLiteral("connection"), QStringLiteral("connection"));
    }};

const Provider<MirrorStep> selfMemoryMirrorStepProvider{
    "selfMemoryMirrorStep", perUser, [](Ref &ref) -> std::unique_ptr<MirrorStep> {
        ref.watch(agentSelfMemoryRepositoryProvider);
        // The null list means no list state is dropped after a merge of self-memories.
        return std::make_unique<
            RepositoryMirrorStep<AgentSelfMemoryRepository, CloudSyncingAgentSelfMemoryRepository>>(
            QStringLiteral("self-memory"), QStringLiteral("self-memory"),
            ref.container().hold(agentSelfMemoryRepositoryProvider), ref.container(), nullptr);
    }};

const Provider<MirrorStep> customPersonaMirrorStepProvider{
    "customPersonaMirrorStep", perUser, [](Ref &ref) -> std::unique_ptr<MirrorStep> {
        ref.watch(customPersonaRepositoryProvider);
        return std::make_unique<RepositoryMirrorStep<CustomPersonaRepository, CloudSyncingCustomPersonaRepository>>(
            QStringLiteral("custom persona"), QStringLiteral("persona"),
            ref.container().hold(customPersonaRepositoryProvider), ref.container(), &customPersonaListProvider);
    }};

const Provider<MirrorStep> customAgentRoleMirrorStepProvider{
    "customAgentRoleMirrorStep", perUser, [](Ref &ref) -> std::unique_ptr<MirrorStep> {
        ref.watch(customAgentRoleRepositoryProvider);
        // After a merge this drops the state of the same custom role list that the role picker
        // shows.
        return std::make_unique<
            RepositoryMirrorStep<CustomAgentRoleRepository, CloudSyncingCustomAgentRoleRepository>>(
            QStringLiteral("custom agent role"), QStringLiteral("role"),
            ref.container().hold(customAgentRoleRepositoryProvider), ref.container(), &customAgentRoleListProvider);
    }};

const Provider<MirrorStep> mcpServerMirrorStepProvider{
    "mcpServerMirrorStep", perUser, [](Ref &ref) -> std::unique_ptr<MirrorStep> {
        ref.watch(mcpConnectionManagerProvider);
        return std::make_unique<McpServerMirrorStep>(ref.container().hold(mcpConnectionManagerProvider));
    }};

const Provider<MirrorStep> skillMirrorStepProvider{"skillMirrorStep", perUser, [](Ref &ref) -> std::unique_ptr<MirrorStep> {
    // The step holds all three objects, so a change of any one must give a new step; otherwise it
    // could push from one store and reload a registry built on another.
    ref.watch(customAgentSkillRepositoryProvider);
    ref.watch(agentSkillGrantsRepositoryProvider);
    ref.watch(agentSkillRegistryProvider);
    Container &c = ref.container();
    return std::make_unique<SkillMirrorStep>(c.hold(customAgentSkillRepositoryProvider),
                                             c.hold(agentSkillGrantsRepositoryProvider),
                                             c.hold(agentSkillRegistryProvider));
}};

const Provider<MirrorSteps> mirrorStepsProvider{"mirrorSteps", perUser, [](Ref &ref) {
    Container &c = ref.container();
    std::vector<std::shared_ptr<MirrorStep>> steps;
    // The steps keep this order in the result, with skills last. A new kind takes part only once
    // its provider is added here.
    for (const Provider<MirrorStep> *p :
         {&agentMirrorStepProvider, &teamMirrorStepProvider, &organisationMirrorStepProvider,
          &agentConnectionMirrorStepProvider, &selfMemoryMirrorStepProvider, &customPersonaMirrorStepProvider,
          &customAgentRoleMirrorStepProvider, &mcpServerMirrorStepProvider, &skillMirrorStepProvider}) {
        // Watching each step passes a rebuild on: when a repository is replaced, its step is made
        // anew and so is this list, which would otherwise go on holding the old step.
        ref.watch(*p);
        steps.push_back(c.hold(*p));
    }
    return std::make_unique<MirrorSteps>(std::move(steps));
}};

} // namespace corvanell
