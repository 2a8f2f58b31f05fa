#pragma once

#include "core/di/container.h"
#include "features/workspace/models/workspace.h"

#include <QObject>

namespace corvanell {

class WorkspaceMembersNotifier;

// The current user's workspace role: that of the first member whose user id
// is the local profile's ("user-demo-owner"); `owner` while the members are
// loading or failed, and when no member carries that id.
class CurrentUserRole : public QObject {
    Q_OBJECT
public:
    explicit CurrentUserRole(WorkspaceMembersNotifier &members, QObject *parent = nullptr);
    WorkspaceRole role() const { return m_role; }

Q_SIGNALS:
    void roleChanged();

private:
    void recompute();
    WorkspaceMembersNotifier &m_members;
    WorkspaceRole m_role = WorkspaceRole::owner;
};

extern const Provider<CurrentUserRole> currentUserRoleProvider;

} // namespace corvanell
