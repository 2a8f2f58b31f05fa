/*
 * Tests the account part of the settings screen: profile and workspace labels, signing out and
 * changing the password. A scripted HTTP server plays the hosted backend, and each fixture test
 * starts with a user already signed in through it. Sign-out touches both the server and the saved
 * session, so the tests make each side fail in turn and check the message, the login state, the
 * store and the requests sent.
 */
#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/di/container.h"
#include "core/navigation/message_bar.h"
#include "core/storage/local_storage_service.h"
#include "features/settings/viewmodels/settings_screen_model.h"
#include "features/workspace/viewmodels/workspace_notifier.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace settings_screen_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Keeps the session in memory; removing it can be made to fail, as a locked
// keyring would.
class SessionStore final : public SupabaseSessionStorage {
public:
    QCoro::Task<std::optional<AuthSession>> load() override { co_return std::optional<AuthSession>(session); }
    QCoro::Task<> save(AuthSession s) override {
        session = std::move(s);
        co_return;
    }
    QCoro::Task<> clear() override {
        // The throw comes before the reset, so a failed clear leaves the session stored. The text
        // of the exception is what the screen later shows in brackets.
        if (clearFails) throw std::runtime_error("the keyring is locked");
        session.reset();
        co_return;
    }
    std::optional<AuthSession> session;
    bool clearFails = false;
};

// The settings screen over a scripted hosted backend and the app's stores in
// a temporary home, signed in.
class SettingsAccountTest : public TempHomeTest {
protected:
    // The order matters: the token route has to exist before signIn asks for it, the client has to
    // be initialised before the auth service uses it, and the override has to come before the
    // first read of the provider. The screen is built last and so finds a signed-in user.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        server.route("POST", "/auth/v1/token",
                     ScriptedResponse::json(200, R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,
                                                     "user":{"id":"user-1","email":"ada@example.com"}})"));
        auto storage = std::make_unique<SessionStore>();
        // Taken before the store is moved into the client, which owns it from then on. The tests
        // use this pointer to look at the session and to make clearing fail.
        sessions = storage.get();
        client = std::make_unique<SupabaseClient>(server.baseUrl().toString(), QStringLiteral("anon"),
                                                  std::move(storage), clock);
        await(client->initialize());
        container.overrideWith(supabaseAuthProvider,
                               [this](Ref &) { return std::make_unique<SupabaseAuthService>(*client, opener); });
        await(container.read(localStorageProvider).initialize());
        ASSERT_TRUE(await(container.read(supabaseAuthProvider).signIn("ada@example.com", "secret1")).ok);
        screen = std::make_unique<SettingsScreenModel>(container);
    }
    void TearDown() override {
        // The screen uses the container, and the container's auth service holds a reference to the
        // client. They are therefore taken down in that order, while the client is still alive.
        screen.reset();
        container.dispose();
    }
    QString lastMessage() { return container.read(messageBarProvider).lastMessage(); }
    // Counts since the server started, so the figure includes earlier steps of the same test. Each
    // comparison adds 0 or 1.
    int requestsTo(const QByteArray &path) {
        int n = 0;
        for (const auto &r : server.requests()) n += r.path == path;
        return n;
    }

    // Members are destroyed from the bottom up, so the server, clock, opener and client outlive
    // the container and screen that depend on them. Keep this order when adding a member.
    ScriptedHttpServer server;
    ManualClock clock;
    NoBrowser opener;
    SessionStore *sessions = nullptr;
    std::unique_ptr<SupabaseClient> client;
    Container container;
    std::unique_ptr<SettingsScreenModel> screen;
};

} // namespace

// Three workspaces cover three plans and three deployment modes, one new value of each at a time.
TEST(SettingsLabels, WorkspaceValuesReadAsTheScreenShowsThem) {
    Workspace w;
    w.plan = WorkspacePlan::enterprise;
    w.deploymentMode = DeploymentMode::selfHosted;
    EXPECT_EQ(workspaceSummary(w), QStringLiteral("Enterprise plan \u00B7 Self-hosted"));
    w.plan = WorkspacePlan::free;
    w.deploymentMode = DeploymentMode::hybrid;
    EXPECT_EQ(workspaceSummary(w), QStringLiteral("Free plan \u00B7 Hybrid"));
    w.plan = WorkspacePlan::pro;
    w.deploymentMode = DeploymentMode::cloud;
    EXPECT_EQ(workspaceSummary(w), QStringLiteral("Pro plan \u00B7 Cloud"));
    const QStringList roles{workspaceRoleLabel(WorkspaceRole::owner), workspaceRoleLabel(WorkspaceRole::admin),
                            workspaceRoleLabel(WorkspaceRole::member), workspaceRoleLabel(WorkspaceRole::viewer)};
    EXPECT_EQ(roles, (QStringList{"Owner", "Admin", "Member", "Viewer"}));
}

TEST_F(SettingsAccountTest, ShowsTheProfileAndTheSeededWorkspace) {
    EXPECT_FALSE(screen->profileName().isEmpty());
    EXPECT_FALSE(screen->profileEmail().isEmpty());
    // The workspace arrives some time after the screen is built. The summary and role are read
    // only once its status is "ready".
    ASSERT_TRUE(spinUntil([&] { return screen->workspaceStatus() == QLatin1String("ready"); }));
    EXPECT_EQ(screen->workspaceSummaryText(), QStringLiteral("Pro plan \u00B7 Cloud"));
    EXPECT_EQ(screen->roleLabel(), QStringLiteral("Owner"));
    // The seeded user is an Owner, and the admin console is on offer.
    EXPECT_TRUE(screen->showsAdminConsole());
    EXPECT_EQ(screen->connectedAppsText(), QStringLiteral("0 connected"));
}

// The success message needs both halves: the server told exactly once and the stored session
// removed.
TEST_F(SettingsAccountTest, SignOutSaysSignedOutOnlyWhenItAllHappened) {
    server.route("POST", "/auth/v1/logout", ScriptedResponse::json(204, ""));
    await(screen->signOutTask());
    EXPECT_EQ(lastMessage(), QStringLiteral("Signed out."));
    EXPECT_FALSE(container.read(supabaseAuthProvider).isAuthenticated());
    EXPECT_FALSE(sessions->session.has_value());
    EXPECT_EQ(requestsTo("/auth/v1/logout"), 1);
}

// A server error does not hold back the local sign-out. The reason in the message is the "msg"
// field of the reply, and the failure also goes to the log as an error.
TEST_F(SettingsAccountTest, ASignOutTheServerNeverHeardOfIsShownAsSuch) {
    server.route("POST", "/auth/v1/logout", ScriptedResponse::json(500, R"({"msg":"database unavailable"})"));
    LogCapture logs;
    await(screen->signOutTask());
    EXPECT_EQ(lastMessage(), QStringLiteral("Signed out on this device only: the server could not be told "
                                            "(database unavailable)."));
    // This device is signed out all the same.
    EXPECT_FALSE(container.read(supabaseAuthProvider).isAuthenticated());
    EXPECT_FALSE(sessions->session.has_value());
    EXPECT_TRUE(logs.containsPart("[ERROR] [SupaAuth] Sign out failed"));
}

TEST_F(SettingsAccountTest, ASessionThatStaysStoredIsAFailedSignOut) {
    server.route("POST", "/auth/v1/logout", ScriptedResponse::json(204, ""));
    // The server accepts the sign-out this time, and only removing the saved session fails.
    sessions->clearFails = true;
    LogCapture logs;
    await(screen->signOutTask());
    EXPECT_EQ(lastMessage(), QStringLiteral("Sign-out failed: the saved session could not be removed from this "
                                            "device (the keyring is locked)."));
    EXPECT_NE(lastMessage(), QStringLiteral("Signed out."));
    // The backend was told even so.
    EXPECT_EQ(requestsTo("/auth/v1/logout"), 1);
    // The app counts as signed out in memory even though the session is still in the store. That
    // leftover is why the message must not claim success.
    EXPECT_FALSE(container.read(supabaseAuthProvider).isAuthenticated());
}

TEST_F(SettingsAccountTest, PasswordRules) {
    // Set up before the loop, so that a request sent by mistake would succeed and show up in the
    // count.
    server.route("PUT", "/auth/v1/user", ScriptedResponse::json(200, R"({"id":"user-1","email":"ada@example.com"})"));
    const struct {
        const char *name;
        QString first, second;
        QString message;
        int updates;  // requests the backend saw, in total
    } cases[] = {
        {"a trailing blank in the confirmation", "horse battery", "horse battery ", "Passwords don't match.", 0},
        {"two empty fields match but are too short", "", "", "Password must be at least 6 characters.", 0},
        {"five characters", "abcde", "abcde", "Password must be at least 6 characters.", 0},
        {"a good password", "horse battery", "horse battery", "Password updated.", 1},
    };
    // The cases depend on their order, because `updates` is a running total: the three rejected
    // ones leave it at 0 and the good password raises it to 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks the message first. The second and third cases expect the same text, and the old
        // one would otherwise pass for the new.
        container.read(messageBarProvider).show(QString());
        await(screen->changePasswordTask(c.first, c.second));
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(requestsTo("/auth/v1/user"), c.updates);
        // The busy flag has to be down again after a rejection as well as after a success, or the
        // form would stay blocked.
        EXPECT_FALSE(screen->updatingPassword());
    }
    // The good password came last, so the last request is its update, and its body must carry the
    // password exactly as typed.
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(body.value("password").toString(), QStringLiteral("horse battery"));

    // Replaces the reply for the same path. The local rules pass this time, and the server's own
    // explanation is shown word for word.
    server.route("PUT", "/auth/v1/user",
                 ScriptedResponse::json(422, R"({"msg":"New password should be different from the old password."})"));
    await(screen->changePasswordTask("horse battery", "horse battery"));
    EXPECT_EQ(lastMessage(), QStringLiteral("New password should be different from the old password."));
}

} // namespace settings_screen_test
