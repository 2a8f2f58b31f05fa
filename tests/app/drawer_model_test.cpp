/*
 * Changes the signed-in user's workspace role through the members notifier and checks that the
 * drawer model built on the same container follows, in its signal, header line and entries. A
 * separate test asks which entry counts as current for a given path. Entries are plain variant
 * maps found by their visible label, so rewording a label breaks these checks.
 */
#include "app/drawer_model.h"
#include "features/workspace/services/current_user.h"
#include "features/workspace/viewmodels/current_user_role.h"
#include "features/workspace/viewmodels/workspace_members_notifier.h"

#include "../features/agents/app_state.h"
#include "support/temp_home.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace drawer_model_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {
QStringList labels(const QVariantList &entries) {
    QStringList out;
    for (const auto &e : entries) out << e.toMap().value("label").toString();
    return out;
}
// The first match wins; an absent label gives an empty map, not a failure.
QVariantMap entry(const QVariantList &entries, const QString &label) {
    for (const auto &e : entries)
        if (e.toMap().value("label") == label) return e.toMap();
    return {};
}
} // namespace

class DrawerModelTest : public TempHomeTest {};

// The admin section follows the user's real workspace role as it changes.
TEST_F(DrawerModelTest, AdminSectionOnlyForOwnersAndAdmins) {
    // Stored through a temporary AppState that is gone before the tested one is built; the header
    // lines below expect only "Ada" from it.
    await(AppState().preferences().setString(kUserNamePreference, "Ada Lovelace"));
    AppState state;
    DrawerModel drawer(state.container);
    auto &members = state.read(workspaceMembersProvider);
    await(members.reload());

    struct Case {
        WorkspaceRole role;
        const char *line;
        bool admin;
    };
    const Case cases[] = {
        {WorkspaceRole::owner, "Ada \u00B7 Owner", true},
        {WorkspaceRole::admin, "Ada \u00B7 Admin", true},
        {WorkspaceRole::member, "Ada \u00B7 Member", false},
        {WorkspaceRole::viewer, "Ada \u00B7 Viewer", false},
    };
    for (const Case &c : cases) {
        // A fresh spy for each role, so signals from the previous pass are not counted.
        QSignalSpy changed(&drawer, &DrawerModel::changed);
        await(members.changeRole(kDemoOwnerUserId, c.role));
        EXPECT_EQ(state.read(currentUserRoleProvider).role(), c.role);
        // Owner comes first and may already be the role, so no signal is demanded for it.
        if (c.role != WorkspaceRole::owner) { EXPECT_GE(changed.count(), 1); }
        EXPECT_EQ(drawer.headerLine(), QString::fromUtf8(c.line));
        EXPECT_EQ(drawer.showsAdmin(), c.admin);
        const QStringList shown = labels(drawer.entries());
        EXPECT_EQ(shown.contains("Admin"), c.admin) << c.line;
        EXPECT_EQ(shown.contains("Admin console"), c.admin) << c.line;
        EXPECT_EQ(shown.last(), "Settings");
        if (c.admin) { EXPECT_EQ(entry(drawer.entries(), "Admin console").value("subtitle"), drawer.roleLabel()); }
    }
}

TEST_F(DrawerModelTest, CurrentOnlyForTheExactPathOfAPrimaryDestination) {
    AppState state;
    DrawerModel drawer(state.container);
    const QVariantList entries = drawer.entries();
    EXPECT_TRUE(drawer.isActive(entry(entries, "Teams"), "/teams/map"));
    EXPECT_FALSE(drawer.isActive(entry(entries, "Manage teams"), "/teams"));
    // A prefix match would accept this path, since "/agents" is the one that makes the entry
    // current.
    EXPECT_FALSE(drawer.isActive(entry(entries, "Agents"), "/agents/abc"));
    EXPECT_TRUE(drawer.isActive(entry(entries, "Agents"), "/agents"));
    EXPECT_FALSE(drawer.isActive(entry(entries, "Workspace"), "/"));
}

} // namespace drawer_model_test
