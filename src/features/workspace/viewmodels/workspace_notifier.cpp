/*
 * Loads the current workspace and stores changes to two of its settings. Each setter copies the
 * loaded value with one field changed and hands it to store(), which saves it and then reloads.
 */
#include "features/workspace/viewmodels/workspace_notifier.h"

namespace corvanell {

WorkspaceNotifier::WorkspaceNotifier(WorkspaceRepository &repository, QObject *parent)
    : AsyncNotifier(parent), m_repository(repository) {
    refresh();
}

QCoro::Task<Workspace> WorkspaceNotifier::build() { co_return co_await m_repository.getCurrentWorkspace(); }

QCoro::Task<> WorkspaceNotifier::setDeploymentMode(DeploymentMode mode) {
    const Workspace *current = state().value();
    if (!current) co_return;
    // The copy is made before any wait; `current` points into the state, which a reload may
    // replace.
    Workspace changed = current->copyWith(mode);
    co_await store(std::move(changed));
}

QCoro::Task<> WorkspaceNotifier::setDataResidency(DataResidency residency) {
    const Workspace *current = state().value();
    if (!current) co_return;
    Workspace changed = current->copyWith(std::nullopt, residency);
    co_await store(std::move(changed));
}

QCoro::Task<> WorkspaceNotifier::store(Workspace workspace) {
    // Turns null if the notifier is destroyed during the save, in which case the reload is
    // skipped.
    QPointer<WorkspaceNotifier> self(this);
    auto &repository = m_repository;
    co_await repository.updateWorkspace(std::move(workspace));
    if (self) co_await self->reload();
}

} // namespace corvanell
