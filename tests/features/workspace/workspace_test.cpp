/*
 * Checks the mock workspace repository and the notifiers built on it by running them inside an
 * AppState and looking at both what they return and what lands in the preferences. Records travel
 * from the stored JSON through the repository to the member list and the workspace, and from there
 * to the derived role and seat counts. Seeding depends on a stored flag and on records already
 * present, so several tests prepare or remove those before the repository is read. Tests that need
 * a restart build a second AppState on the same storage. The last test swaps in a repository whose
 * loads throw.
 */
#include "features/workspace/repositories/workspace_repository.h"
#include "features/workspace/services/current_user.h"
#include "features/workspace/viewmodels/current_user_role.h"
#include "features/workspace/viewmodels/seat_usage.h"
#include "features/workspace/viewmodels/workspace_members_notifier.h"
#include "features/workspace/viewmodels/workspace_notifier.h"

#include "../agents/app_state.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace workspace_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {
// Keeps the list's order, so a comparison with kSeedIds checks the order of members as well as who
// is there.
QStringList userIds(const QList<WorkspaceMember> &members) {
    QStringList ids;
    for (const auto &m : members) ids << m.userId;
    return ids;
}
// The order matters: tests pick seeded members by position, with the owner at 0 and the viewer at
// 3.
const QStringList kSeedIds{"user-demo-owner", "user-admin-sample", "user-member-sample", "user-viewer-sample"};
} // namespace

class WorkspaceTest : public TempHomeTest {};

TEST_F(WorkspaceTest, SeededOnceThenReadBack) {
    auto state = std::make_unique<AppState>();
    // The seeded times are compared for equality with offsets from this reading, which holds only
    // while the clock gives the same time when the records are seeded.
    const QDateTime now = state->clock->now();
    auto &repo = state->read(workspaceRepositoryProvider);
    const Workspace w = await(repo.getCurrentWorkspace());
    EXPECT_EQ(w.id, "ws-demo");
    EXPECT_EQ(w.name, "Corvanell HQ");
    EXPECT_EQ(w.slug, "corvanell-hq");
    EXPECT_EQ(w.ownerId, "user-demo-owner");
    EXPECT_EQ(w.createdAt, now.addDays(-30));
    EXPECT_EQ(w.lastBillingDate, now.addDays(-7));
    const auto members = await(repo.listMembers());
    EXPECT_EQ(userIds(members), kSeedIds);
    EXPECT_EQ(members[1].lastActiveAt, now.addSecs(-2 * 3600));
    EXPECT_TRUE(members[0].mfaEnabled);
    EXPECT_EQ(members[3].role, WorkspaceRole::viewer);
    EXPECT_TRUE(state->store().hasFlag(MockWorkspaceRepository::kSeededFlag));

    // The old state is destroyed first, because a plain assignment would build the new one while
    // the old one still lived. The reference repo dangles from here on, so the rest goes through
    // again; w and members are copies and stay valid.
    state.reset();
    state = std::make_unique<AppState>();
    auto &again = state->read(workspaceRepositoryProvider);
    EXPECT_EQ(await(again.getCurrentWorkspace()), w);
    EXPECT_EQ(await(again.listMembers()), members);
}

TEST_F(WorkspaceTest, WithTheFlagSetNothingIsSeededAgain) {
    {
        AppState state;
        // Awaiting a repository call gets the seeding done, so the removals below take away the
        // two records and leave the flag behind.
        await(state.read(workspaceRepositoryProvider).listMembers());
        await(state.store().remove(MockWorkspaceRepository::kMembersKey));
        await(state.store().remove(MockWorkspaceRepository::kWorkspaceKey));
    }
    AppState state;
    auto &repo = state.read(workspaceRepositoryProvider);
    EXPECT_TRUE(await(repo.listMembers()).isEmpty());
    // A missing workspace is a fresh default in memory only.
    EXPECT_EQ(await(repo.getCurrentWorkspace()).id, "ws-demo");
    // The two reads above wrote nothing back. getString gives an optional, so false means no value
    // is stored.
    EXPECT_FALSE(state.preferences().getString(MockWorkspaceRepository::kWorkspaceKey));
    EXPECT_FALSE(state.preferences().getString(MockWorkspaceRepository::kMembersKey));
    // An update, unlike a read, stores the workspace, even when it starts from the default held in
    // memory.
    await(repo.updateWorkspace(await(repo.getCurrentWorkspace()).copyWith(DeploymentMode::hybrid)));
    EXPECT_TRUE(state.preferences().getString(MockWorkspaceRepository::kWorkspaceKey));
}

TEST_F(WorkspaceTest, StoredRecordsReadWithTheirFallbacks) {
    AppState state;
    // Both records are stored before the repository is first read. This one has an unknown plan
    // and lacks the seat limit, deployment mode and billing date, which read back as pro, 10,
    // cloud and no date.
    await(state.preferences().setString(MockWorkspaceRepository::kWorkspaceKey,
                                        R"({"id":"w","name":"W","slug":"w","ownerId":"o","plan":"platinum"})"));
    // The first member has an unknown role and a null time and is kept with fallbacks. The second
    // lacks the email, role and time and is dropped without failing the rest of the list.
    await(state.preferences().setString(
        MockWorkspaceRepository::kMembersKey,
        R"([{"userId":"u","workspaceId":"w","displayName":"U","email":"u@x","role":"boss","lastActiveAt":null},
            {"userId":"bad","workspaceId":"w","displayName":"B"}])"));
    auto &repo = state.read(workspaceRepositoryProvider);
    const Workspace w = await(repo.getCurrentWorkspace());
    EXPECT_EQ(w.seatLimit, 10);
    EXPECT_EQ(w.plan, WorkspacePlan::pro);
    EXPECT_EQ(w.deploymentMode, DeploymentMode::cloud);
    EXPECT_FALSE(w.lastBillingDate);
    const auto members = await(repo.listMembers());
    ASSERT_EQ(userIds(members), QStringList{"u"});
    EXPECT_EQ(members[0].role, WorkspaceRole::member);
    EXPECT_EQ(members[0].status, MemberStatus::active);
    EXPECT_FALSE(members[0].mfaEnabled);
    EXPECT_FALSE(members[0].lastActiveAt);
    EXPECT_TRUE(members[0].toJson()["lastActiveAt"].is_null());
    EXPECT_TRUE(w.toJson()["lastBillingDate"].is_null());
    // Records found without the flag are read as they stand: seeding neither replaces them nor
    // sets the flag.
    EXPECT_FALSE(state.store().hasFlag(MockWorkspaceRepository::kSeededFlag));
}

TEST_F(WorkspaceTest, MemberChanges) {
    AppState state;
    auto &repo = state.read(workspaceRepositoryProvider);
    // A copy of a seeded member that differs in its id alone, so the failed update below shows
    // that members are matched by userId.
    WorkspaceMember ghost = await(repo.listMembers()).front();
    ghost.userId = "ghost";
    // The raw stored text, to show later that the failed update wrote nothing.
    const QString stored = *state.preferences().getString(MockWorkspaceRepository::kMembersKey);
    try {
        await(repo.updateMember(ghost));
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Member not found");
    }
    EXPECT_EQ(*state.preferences().getString(MockWorkspaceRepository::kMembersKey), stored);
    // Removing an unknown id is no error, unlike updating one.
    await(repo.removeMember("ghost"));
    EXPECT_EQ(await(repo.listMembers()).size(), 4);

    // Invitations are not checked for a duplicate id: 4 seeded members plus 2 ghosts make 6. A
    // single removal then takes out both ghosts and leaves the seeds in order.
    await(repo.inviteMember(ghost));
    await(repo.inviteMember(ghost));
    EXPECT_EQ(await(repo.listMembers()).size(), 6);
    await(repo.removeMember("ghost"));
    EXPECT_EQ(userIds(await(repo.listMembers())), kSeedIds);
}

TEST_F(WorkspaceTest, Initials) {
    // The first letters of the first two words, in upper case, with extra spaces skipped: "  Noor
    // del  Beckett " gives N and D, and the third word is ignored. A blank name gives a question
    // mark.
    const std::pair<const char *, const char *> cases[] = {
        {"   ", "?"}, {"", "?"}, {"ada", "A"}, {"ada lovelace", "AL"}, {"  Noor  del  Beckett ", "ND"},
    };
    for (const auto &[name, initials] : cases) {
        WorkspaceMember m;
        m.displayName = name;
        EXPECT_EQ(m.initials(), initials) << name;
    }
}

TEST_F(WorkspaceTest, CurrentUserAndRoleFollowTheMemberList) {
    // The temporary AppState is gone at the end of this statement, so the state below starts with
    // the name already stored. It is read back trimmed.
    await(AppState().preferences().setString(kUserNamePreference, "  Ada  "));
    AppState state;
    EXPECT_EQ(state.read(currentUserProvider).name, "Ada");
    EXPECT_EQ(state.read(currentUserProvider).id, "user-demo-owner");

    // These references are kept for the whole test, so later checks show that the role and the
    // seats follow changes made through members.
    auto &members = state.read(workspaceMembersProvider);
    auto &role = state.read(currentUserRoleProvider);
    auto &seats = state.read(seatUsageProvider);
    // The value is dereferenced without an await, so the load must have finished by now. The
    // record with the current user's id shows that user's name.
    EXPECT_EQ(members.state().value()->front().displayName, "Ada");
    EXPECT_EQ(role.role(), WorkspaceRole::owner);
    EXPECT_EQ(seats.total(), 10);
    EXPECT_EQ(seats.used(), 4);

    await(members.changeRole("user-demo-owner", WorkspaceRole::viewer));
    EXPECT_EQ(role.role(), WorkspaceRole::viewer);
    // The displayed name is what gets stored with the new role.
    EXPECT_EQ(await(state.read(workspaceRepositoryProvider).listMembers()).front().displayName, "Ada");

    const QString stored = *state.preferences().getString(MockWorkspaceRepository::kMembersKey);
    await(members.changeRole("nobody", WorkspaceRole::admin));
    EXPECT_EQ(*state.preferences().getString(MockWorkspaceRepository::kMembersKey), stored);

    await(members.remove("user-demo-owner"));
    EXPECT_EQ(role.role(), WorkspaceRole::owner);  // nobody carries the id now

    await(members.invite("Bo", "bo@example.com", WorkspaceRole::member));
    // Four seeded members, less the removed owner, plus the invitation: an invited member takes a
    // seat before becoming active.
    EXPECT_EQ(seats.used(), 4);
    const WorkspaceMember invited = members.state().value()->back();
    EXPECT_EQ(invited.status, MemberStatus::invited);
    EXPECT_EQ(invited.workspaceId, "ws-demo");
    EXPECT_EQ(invited.joinedAt, state.clock->now());
    EXPECT_FALSE(invited.lastActiveAt);
    // fromString gives a null id for malformed text, so this checks that the invitation made a
    // well-formed one.
    EXPECT_FALSE(QUuid::fromString(invited.userId).isNull());
}

TEST_F(WorkspaceTest, SeatsGrowWithAnInviteAndWorkspaceSettingsAreStored) {
    AppState state;
    EXPECT_EQ(state.read(currentUserProvider).name, "Demo Owner");
    auto &seats = state.read(seatUsageProvider);
    await(state.read(workspaceMembersProvider).invite("Bo", "bo@example.com", WorkspaceRole::viewer));
    EXPECT_EQ(seats.total(), 10);
    EXPECT_EQ(seats.used(), 5);

    auto &workspace = state.read(workspaceProvider);
    await(workspace.setDeploymentMode(DeploymentMode::selfHosted));
    await(workspace.setDataResidency(DataResidency::eu));
    // Both fields are checked after both setters, since the second must build on the first one's
    // result and not undo it.
    EXPECT_EQ(workspace.state().value()->deploymentMode, DeploymentMode::selfHosted);
    EXPECT_EQ(workspace.state().value()->dataResidency, DataResidency::eu);
    // The quotes in the search text show that the mode is stored by name, as a JSON string.
    EXPECT_TRUE(state.preferences().getString(MockWorkspaceRepository::kWorkspaceKey)->contains("\"selfHosted\""));
}

TEST_F(WorkspaceTest, AFailedLoadGivesTheNeutralDerivedValues) {
    class Failing final : public WorkspaceRepository {
    public:
        QCoro::Task<Workspace> getCurrentWorkspace() override {
            // Loads and saves share this counter, so a count of 1 later rules out both a second
            // load and a save.
            ++updates;
            throw std::runtime_error("unreadable");
            // Never reached, but it makes the function a coroutine. Without it the exception would
            // leave the call itself instead of surfacing when the task is awaited.
            co_return Workspace{};
        }
        QCoro::Task<Workspace> updateWorkspace(Workspace w) override {
            ++updates;
            co_return w;
        }
        QCoro::Task<QList<WorkspaceMember>> listMembers() override {
            throw std::runtime_error("unreadable");
            co_return QList<WorkspaceMember>{};
        }
        QCoro::Task<WorkspaceMember> inviteMember(WorkspaceMember m) override { co_return m; }
        QCoro::Task<WorkspaceMember> updateMember(WorkspaceMember m) override { co_return m; }
        QCoro::Task<> removeMember(QString) override { co_return; }
        int updates = 0;
    };
    // Set when the provider is first read. The container owns the object, so the pointer is valid
    // from that read until state is destroyed.
    Failing *repo = nullptr;
    AppState state([&](Container &c) {
        // The return type is spelled out because the lambda would otherwise deduce a pointer to
        // Failing, not to the base class.
        c.overrideWith(workspaceRepositoryProvider, [&](Ref &) -> std::unique_ptr<WorkspaceRepository> {
            auto r = std::make_unique<Failing>();
            repo = r.get();
            return r;
        });
    });
    auto &workspace = state.read(workspaceProvider);
    EXPECT_TRUE(workspace.state().hasError());
    // With no loaded workspace to change, this completes without throwing and without calling the
    // repository.
    await(workspace.setDeploymentMode(DeploymentMode::hybrid));
    EXPECT_EQ(repo->updates, 1);  // only the failed build
    // With neither list nor workspace loaded, the role falls back to owner and the seats to 0 used
    // of 10.
    EXPECT_EQ(state.read(currentUserRoleProvider).role(), WorkspaceRole::owner);
    EXPECT_EQ(state.read(seatUsageProvider).total(), 10);
    EXPECT_EQ(state.read(seatUsageProvider).used(), 0);
}

} // namespace workspace_test
