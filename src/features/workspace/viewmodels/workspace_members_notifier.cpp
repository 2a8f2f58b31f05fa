/*
 * Loads the member list from the repository and carries out invitations, role changes and removals
 * on it. Each change goes to the repository first; once that is done, reload() brings the value up
 * to date through build(). The notifier may be destroyed while a change is waiting, so it is
 * touched afterwards only through a guarded pointer.
 */
#include "features/workspace/viewmodels/workspace_members_notifier.h"

#include "features/workspace/services/current_user.h"

#include <QUuid>

namespace corvanell {

const Provider<WorkspaceMembersNotifier> workspaceMembersProvider{"workspaceMembers", perUser, [](Ref &ref) {
    return std::make_unique<WorkspaceMembersNotifier>(ref.watch(workspaceRepositoryProvider),
                                                      ref.watch(currentUserProvider), ref.read(clockProvider));
}};

WorkspaceMembersNotifier::WorkspaceMembersNotifier(WorkspaceRepository &repository, UserProfile currentUser,
                                                   const Clock &clock, QObject *parent)
    : AsyncNotifier(parent), m_repository(repository), m_currentUser(std::move(currentUser)), m_clock(clock) {
    // Has to run from this body: during a base constructor a virtual call could not reach this
    // build(), nor would the members it reads be set.
    refresh();
}

QCoro::Task<QList<WorkspaceMember>> WorkspaceMembersNotifier::build() {
    const QString ownerName = m_currentUser.name;
    QList<WorkspaceMember> members = co_await m_repository.listMembers();
    for (auto &m : members) {
        // Changes only the copy that listMembers() returned; build() itself saves nothing.
        if (m.userId == kDemoOwnerUserId && m.displayName != ownerName) m = m.copyWith(ownerName);
    }
    co_return members;
}

QCoro::Task<> WorkspaceMembersNotifier::invite(QString displayName, QString email, WorkspaceRole role) {
    QPointer<WorkspaceMembersNotifier> self(this);
    // Taken before the first wait, since reading m_repository later would go through a notifier
    // that may be gone.
    auto &repository = m_repository;
    // Read before waiting, so the joining date is the moment of the call.
    const QDateTime now = m_clock.now();
    const Workspace workspace = co_await repository.getCurrentWorkspace();
    WorkspaceMember member;
    member.userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    member.workspaceId = workspace.id;
    member.displayName = std::move(displayName);
    member.email = std::move(email);
    member.role = role;
    member.status = MemberStatus::invited;
    member.joinedAt = now;
    member.mfaEnabled = false;
    co_await repository.inviteMember(std::move(member));
    if (self) co_await self->reload();
}

QCoro::Task<> WorkspaceMembersNotifier::changeRole(QString userId, WorkspaceRole role) {
    // A copy of the list, so `it` does not depend on the notifier's state staying in place.
    const QList<WorkspaceMember> current = state().value() ? *state().value() : QList<WorkspaceMember>{};
    const auto it = std::find_if(current.cbegin(), current.cend(),
                                 [&](const WorkspaceMember &m) { return m.userId == userId; });
    if (it == current.cend()) co_return;
    QPointer<WorkspaceMembersNotifier> self(this);
    // Made from the shown row, so for the owner the profile's name is stored along with the new
    // role.
    WorkspaceMember changed = it->copyWith(std::nullopt, role);
    co_await m_repository.updateMember(std::move(changed));
    if (self) co_await self->reload();
}

QCoro::Task<> WorkspaceMembersNotifier::remove(QString userId) {
    QPointer<WorkspaceMembersNotifier> self(this);
    co_await m_repository.removeMember(std::move(userId));
    if (self) co_await self->reload();
}

} // namespace corvanell
