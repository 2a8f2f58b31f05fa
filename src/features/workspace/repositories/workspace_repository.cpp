/*
 * Holds the current workspace and its member list in memory, backed by two keys of the JSON store.
 * The public operations call ensureLoaded() first; it fills both optionals, which is what makes
 * the later dereferences valid. Reads hand out copies, while changes go into memory first and then
 * wait until the whole object or list is written. A store without the seeded flag that lacks
 * either value gets the demonstration data instead, saved in the background.
 */
#include "features/workspace/repositories/workspace_repository.h"

#include "core/utils/detach.h"

#include <stdexcept>

namespace corvanell {

namespace {
constexpr qint64 kHourMs = 3'600'000;
// The 64-bit type matters: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
constexpr qint64 kDayMs = 24 * kHourMs;

WorkspaceMember seed(const char *userId, const char *name, const char *email, WorkspaceRole role, QDateTime joined,
                     QDateTime lastActive, bool mfa) {
    WorkspaceMember m;
    m.userId = QString::fromUtf8(userId);
    m.workspaceId = kDemoWorkspaceId;
    m.displayName = QString::fromUtf8(name);
    m.email = QString::fromUtf8(email);
    m.role = role;
    m.status = MemberStatus::active;
    m.joinedAt = std::move(joined);
    m.lastActiveAt = std::move(lastActive);
    m.mfaEnabled = mfa;
    return m;
}
} // namespace

// Depends on `now` alone, so the creation date (30 days back) falls on the same instant as the
// owner's joining date when both seeds get one clock reading.
Workspace MockWorkspaceRepository::defaultWorkspace(const QDateTime &now) {
    Workspace w;
    w.id = kDemoWorkspaceId;
    w.name = QStringLiteral("Corvanell HQ");
    w.slug = QStringLiteral("corvanell-hq");
    w.plan = WorkspacePlan::pro;
    w.seatLimit = 10;
    w.ownerId = kDemoOwnerUserId;
    w.deploymentMode = DeploymentMode::cloud;
    w.dataResidency = DataResidency::us;
    w.createdAt = now.addMSecs(-30 * kDayMs);
    w.lastBillingDate = now.addMSecs(-7 * kDayMs);
    return w;
}

QList<WorkspaceMember> MockWorkspaceRepository::seedMembers(const QDateTime &now) {
    return {
        seed("user-demo-owner", "Demo Owner", "demo.owner@corvanell.local", WorkspaceRole::owner,
             now.addMSecs(-30 * kDayMs), now, true),
        seed("user-admin-sample", "Noor Beckett", "noor.beckett@corvanell.local", WorkspaceRole::admin,
             now.addMSecs(-24 * kDayMs), now.addMSecs(-2 * kHourMs), true),
        seed("user-member-sample", "Tomas Eklund", "tomas.eklund@corvanell.local", WorkspaceRole::member,
             now.addMSecs(-15 * kDayMs), now.addMSecs(-kDayMs), false),
        seed("user-viewer-sample", "Greta Vance", "greta.vance@corvanell.local", WorkspaceRole::viewer,
             now.addMSecs(-5 * kDayMs), now.addMSecs(-8 * kHourMs), false),
    };
}

void MockWorkspaceRepository::ensureLoaded() {
    // Both values are set together below, so after the first call this returns without touching
    // the store.
    if (m_workspace && m_members) return;
    std::optional<Workspace> workspace = m_store.loadObject(kWorkspaceKey, &Workspace::fromJson);
    QList<WorkspaceMember> members = m_store.loadList(kMembersKey, &WorkspaceMember::fromJson);
    // An empty member list counts as missing. Without the flag, either value missing puts seed
    // data in place of both.
    if (!workspace || members.isEmpty()) {
        if (!m_store.hasFlag(kSeededFlag)) {
            const QDateTime now = m_clock.now();
            m_workspace = defaultWorkspace(now);
            m_members = seedMembers(now);
            // This function is no coroutine and cannot wait, so the three writes are detached;
            // memory already holds the data they save.
            detach(m_store.saveObject(kWorkspaceKey, *m_workspace, &Workspace::toJson), "Workspace");
            detach(m_store.saveList(kMembersKey, *m_members, &WorkspaceMember::toJson), "Workspace");
            detach(m_store.setFlag(kSeededFlag), "Workspace");
            return;
        }
        // Seeded before: a missing workspace is rebuilt in memory only.
        if (!workspace) workspace = defaultWorkspace(m_clock.now());
    }
    // With the flag set, an empty member list is taken as it is: members who were all removed do
    // not come back as seeds.
    m_workspace = std::move(workspace);
    m_members = std::move(members);
}

// Writes the whole list, not a difference. Needs m_members to be set, so callers run
// ensureLoaded() before it.
QCoro::Task<> MockWorkspaceRepository::saveMembers() {
    co_await m_store.saveList(kMembersKey, *m_members, &WorkspaceMember::toJson);
}

QCoro::Task<Workspace> MockWorkspaceRepository::getCurrentWorkspace() {
    ensureLoaded();
    co_return Workspace(*m_workspace);  // a copy: QCoro moves from a non-const lvalue
}

QCoro::Task<Workspace> MockWorkspaceRepository::updateWorkspace(Workspace workspace) {
    ensureLoaded();
    // Copied, not moved, as the parameter is still needed for the save and the result. Readers
    // that run during the save already see the new value.
    m_workspace = workspace;
    co_await m_store.saveObject(kWorkspaceKey, workspace, &Workspace::toJson);
    co_return workspace;
}

QCoro::Task<QList<WorkspaceMember>> MockWorkspaceRepository::listMembers() {
    ensureLoaded();
    co_return QList<WorkspaceMember>(*m_members);
}

QCoro::Task<WorkspaceMember> MockWorkspaceRepository::inviteMember(WorkspaceMember member) {
    ensureLoaded();
    m_members->append(member);
    co_await saveMembers();
    co_return member;
}

QCoro::Task<WorkspaceMember> MockWorkspaceRepository::updateMember(WorkspaceMember member) {
    ensureLoaded();
    auto &members = *m_members;
    const auto it = std::find_if(members.begin(), members.end(),
                                 [&](const WorkspaceMember &m) { return m.userId == member.userId; });
    // Thrown before anything is changed or saved; the caller meets it when awaiting the task.
    if (it == members.end()) throw std::runtime_error("Member not found");
    *it = member;
    // Neither `it` nor `members` is used after this wait, during which another operation may alter
    // the list and invalidate the iterator.
    co_await saveMembers();
    co_return member;
}

QCoro::Task<> MockWorkspaceRepository::removeMember(QString userId) {
    ensureLoaded();
    m_members->removeIf([&](const WorkspaceMember &m) { return m.userId == userId; });
    co_await saveMembers();
}

} // namespace corvanell
