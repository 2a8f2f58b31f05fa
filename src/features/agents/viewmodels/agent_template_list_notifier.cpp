/*
 * Loads the template list and carries data between templates and agents: publishing copies an
 * agent's setup into a new template, cloning builds an agent from a template. The current user and
 * the agent list are reached through functions, so each operation gets them as they are when it
 * asks. Both operations copy the dependencies before their first await and can therefore finish
 * after the notifier is destroyed; they refresh the list only if it still exists.
 */
#include "features/agents/viewmodels/agent_template_list_notifier.h"

#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/workspace/services/current_user.h"

#include <QUuid>
#include <stdexcept>

namespace corvanell {

const Provider<AgentTemplateListNotifier> agentTemplateListProvider{"agentTemplateList", perUser, [](Ref &ref) {
    // The lambdas below are stored in the notifier and may be called late, so they watch the
    // container weakly. Once it is gone they give a default user and a null agent list.
    QPointer<Container> container(&ref.container());
    ref.read(agentTemplateRepositoryProvider);
    AgentTemplateListNotifier::Dependencies deps{
        ref.container().hold(agentTemplateRepositoryProvider),
        [container] { return container ? container->read(currentUserProvider) : UserProfile{}; },
        [container]() -> std::shared_ptr<AgentListNotifier> {
            return container ? container->hold(agentListProvider) : nullptr;
        },
        &ref.read(clockProvider),
    };
    return std::make_unique<AgentTemplateListNotifier>(std::move(deps));
}};

AgentTemplateListNotifier::AgentTemplateListNotifier(Dependencies dependencies, QObject *parent)
    : AsyncNotifier(parent), m_deps(std::move(dependencies)) {
    // Started here and not in the base constructor, where a virtual call could not reach this
    // class's `build` and `m_deps` would not be set yet.
    refresh();
}

QCoro::Task<QList<AgentTemplate>> AgentTemplateListNotifier::build() {
    // The local share keeps the repository alive while the call is suspended, whatever happens to
    // the notifier.
    auto repository = m_deps.repository;
    co_return co_await repository->list();
}

QCoro::Task<AgentTemplate> AgentTemplateListNotifier::publishFromAgent(Agent agent) {
    QPointer<AgentTemplateListNotifier> self(this);
    const Dependencies deps = m_deps;
    // Read before the await, so the author is the user at the time of the call even if another
    // signs in while publishing runs.
    const UserProfile user = deps.currentUser();
    AgentTemplate t;
    // A fresh id per call: publishing the same agent twice sends two separate templates, not an
    // update of the first.
    t.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    t.name = agent.name;
    t.role = agent.role;
    t.description = agent.description;
    t.iconName = QStringLiteral("smart_toy");
    t.modelId = agent.modelId;
    t.enabledTools = agent.enabledTools;
    t.permissions = agent.permissions;
    t.delegationRules = agent.delegationRules;
    t.boundaries = agent.boundaries;
    t.authorUserId = user.id;
    t.authorName = user.name;
    t.publishedAt = deps.clock->now();
    t.installCount = 0;
    AgentTemplate published = co_await deps.repository->publish(std::move(t));
    if (self) self->refresh();
    co_return published;
}

QCoro::Task<std::optional<QString>> AgentTemplateListNotifier::cloneToAgent(QString templateId) {
    QPointer<AgentTemplateListNotifier> self(this);
    const Dependencies deps = m_deps;
    const std::optional<AgentTemplate> found = co_await deps.repository->get(templateId);
    if (!found) co_return std::nullopt;
    // Asked for only after the template has been found, so this is the list of that moment. If it
    // is gone the call throws before an agent exists.
    const auto agents = deps.agents();
    if (!agents) throw std::runtime_error("The agent list is gone.");
    // `createAgent` gets just the name and role here; the rest of the template follows through
    // `updateAgent`. Completed onboarding makes the roster open the agent's chat directly. The
    // designated initialisers must keep the order in which the fields are declared, or the code
    // does not compile.
    const Agent created = co_await agents->createAgent(found->name, found->role, std::nullopt);
    Agent final = created.copyWith({.description = found->description,
                                    .boundaries = found->boundaries,
                                    .onboardingComplete = true,
                                    .modelId = found->modelId,
                                    .enabledTools = found->enabledTools,
                                    .permissions = found->permissions,
                                    .delegationRules = found->delegationRules,
                                    .sourceTemplateId = found->id,
                                    .clearRoleTemplate = true});
    co_await agents->updateAgent(std::move(final));
    // Counted last, so an exception while creating or updating the agent leaves the count alone. A
    // template read with 7 installs is stored with 8.
    AgentTemplate counted = found->copyWith(found->installCount + 1);
    co_await deps.repository->update(std::move(counted));
    if (self) self->refresh();
    co_return created.id;
}

} // namespace corvanell
