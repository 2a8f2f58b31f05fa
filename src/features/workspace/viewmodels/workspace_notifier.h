#pragma once

#include "features/workspace/repositories/workspace_repository.h"
#include "shared/models/async_notifier.h"

namespace corvanell {

// The current workspace as an asynchronous value, with the two settings the
// admin console changes.
class WorkspaceNotifier : public AsyncNotifier<Workspace> {
    Q_OBJECT
public:
    explicit WorkspaceNotifier(WorkspaceRepository &repository, QObject *parent = nullptr);

    // Nothing while no workspace is loaded; else stores the change, waits for
    // it and rebuilds.
    QCoro::Task<> setDeploymentMode(DeploymentMode mode);
    QCoro::Task<> setDataResidency(DataResidency residency);

protected:
    QCoro::Task<Workspace> build() override;

private:
    QCoro::Task<> store(Workspace workspace);
    WorkspaceRepository &m_repository;
};

inline const Provider<WorkspaceNotifier> workspaceProvider{"workspace", perUser, [](Ref &ref) {
    return std::make_unique<WorkspaceNotifier>(ref.watch(workspaceRepositoryProvider));
}};

} // namespace corvanell
