/*
 * Offers the custom roles as an asynchronous list and passes create, update and delete on to the
 * repository. Each operation writes first and then awaits a reload, so a caller that resumes
 * normally finds the reload finished, provided the notifier still exists. If the write throws, the
 * reload is skipped and the exception reaches the caller.
 */
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"

#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"

namespace corvanell {

const Provider<CustomAgentRoleListNotifier> customAgentRoleListProvider{"customAgentRoleList", perUser, [](Ref &ref) {
    ref.watch(customAgentRoleRepositoryProvider);
    return std::make_unique<CustomAgentRoleListNotifier>(ref.container().hold(customAgentRoleRepositoryProvider));
}};

CustomAgentRoleListNotifier::CustomAgentRoleListNotifier(std::shared_ptr<CustomAgentRoleRepository> repository,
                                                         QObject *parent)
    : AsyncNotifier(parent), m_repository(std::move(repository)) {
    refresh();
}

QCoro::Task<QList<AgentRoleTemplate>> CustomAgentRoleListNotifier::build() {
    auto repository = m_repository;
    co_return co_await repository->getAll();
}

QCoro::Task<AgentRoleTemplate> CustomAgentRoleListNotifier::createRole(AgentRoleTemplate role) {
    QPointer<CustomAgentRoleListNotifier> self(this);
    // Held locally because the notifier, and `m_repository` with it, may be destroyed during the
    // await.
    auto repository = m_repository;
    AgentRoleTemplate stored = co_await repository->create(std::move(role));
    if (self) co_await self->reload();
    // Returns the repository's version of the role, not the argument; the role builder takes the
    // new id from it.
    co_return stored;
}

QCoro::Task<> CustomAgentRoleListNotifier::updateRole(AgentRoleTemplate role) {
    QPointer<CustomAgentRoleListNotifier> self(this);
    auto repository = m_repository;
    co_await repository->update(std::move(role));
    if (self) co_await self->reload();
}

QCoro::Task<> CustomAgentRoleListNotifier::deleteRole(QString id) {
    QPointer<CustomAgentRoleListNotifier> self(this);
    auto repository = m_repository;
    co_await repository->remove(std::move(id));
    // The weak pointer is tested after the removal, since touching a destroyed notifier would be
    // undefined behaviour. The removal itself stands either way.
    if (self) co_await self->reload();
}

} // namespace corvanell
