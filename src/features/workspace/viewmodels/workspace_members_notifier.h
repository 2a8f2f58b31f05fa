#pragma once

#include "core/auth/user_profile.h"
#include "core/utils/clock.h"
#include "features/workspace/repositories/workspace_repository.h"
#include "shared/models/async_notifier.h"

namespace corvanell {

// The workspace's members as an asynchronous value, with the changes the
// admin console makes. The owner's row shows the current profile's name.
class WorkspaceMembersNotifier : public AsyncNotifier<QList<WorkspaceMember>> {
    Q_OBJECT
public:
    WorkspaceMembersNotifier(WorkspaceRepository &repository, UserProfile currentUser, const Clock &clock,
                             QObject *parent = nullptr);

    // A new invited member with a fresh id in the current workspace; the name
    // and address are taken as given.
    QCoro::Task<> invite(QString displayName, QString email, WorkspaceRole role);
    // Nothing when the user id is not in the current value.
    QCoro::Task<> changeRole(QString userId, WorkspaceRole role);
    QCoro::Task<> remove(QString userId);

protected:
    QCoro::Task<QList<WorkspaceMember>> build() override;

private:
    WorkspaceRepository &m_repository;
    UserProfile m_currentUser;
    const Clock &m_clock;
};

extern const Provider<WorkspaceMembersNotifier> workspaceMembersProvider;

} // namespace corvanell
