#include "features/workspace/viewmodels/workspace_notifier.h"

namespace corvanell {

WorkspaceNotifier::WorkspaceNotifier(WorkspaceRepository &repository, QObject *parent)
    : AsyncNotifier(parent), m_repository(repository) {
    refresh();
}

QCoro::Task<Workspace> WorkspaceNotifier::build() { co_return co_await m_repository.getCurrentWorkspace(); }

QCoro::Task<> WorkspaceNotifier::setDeploymentMode(DeploymentMode mode) {
    if (const Workspace *current = state().value()) co_await store(current->copyWith(mode));
}

QCoro::Task<> WorkspaceNotifier::setDataResidency(DataResidency residency) {
    if (const Workspace *current = state().value()) co_await store(current->copyWith(std::nullopt, residency));
}

QCoro::Task<> WorkspaceNotifier::store(Workspace workspace) {
    QPointer<WorkspaceNotifier> self(this);
    auto &repository = m_repository;
    co_await repository.updateWorkspace(std::move(workspace));
    if (self) co_await self->reload();
}

} // namespace corvanell
