/*
 * Derives the local user's role from the members notifier and works it out again on each state
 * change there, signalling only real changes.
 */
#include "features/workspace/viewmodels/current_user_role.h"

#include "features/workspace/viewmodels/workspace_members_notifier.h"

namespace corvanell {

const Provider<CurrentUserRole> currentUserRoleProvider{"currentUserRole", perUser, [](Ref &ref) {
    return std::make_unique<CurrentUserRole>(ref.watch(workspaceMembersProvider));
}};

CurrentUserRole::CurrentUserRole(WorkspaceMembersNotifier &members, QObject *parent)
    : QObject(parent), m_members(members) {
    connect(&members, &AsyncNotifierBase::stateChanged, this, &CurrentUserRole::recompute);
    // The members may have loaded before the connection was made, so the first result cannot wait
    // for a signal.
    recompute();
}

void CurrentUserRole::recompute() {
    WorkspaceRole role = WorkspaceRole::owner;
    if (const auto *members = m_members.state().value()) {
        for (const auto &m : *members) {
            if (m.userId == kDemoOwnerUserId) {
                role = m.role;
                break;
            }
        }
    }
    // A reload that leaves the role as it was ends here without a signal.
    if (role == m_role) return;
    m_role = role;
    Q_EMIT roleChanged();
}

} // namespace corvanell
