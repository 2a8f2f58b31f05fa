/*
 * Checks that the Microsoft client id decides whether the Outlook and To Do providers give mock
 * backends or ones that call Graph, and how the latter act with and without a stored token. A
 * local scripted HTTP server plays Graph and records what it receives. app() sets the environment
 * and then builds a fresh container, so a test that needs a stored token must write it to the
 * keyring before calling app().
 */
#include "core/auth/oauth_credentials_notifier.h"
#include "core/di/container.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/outlook_backend.h"
#include "features/integrations/services/microsoft/todo_backend.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace microsoft_backend_provider_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Removed both before and after a test, because the keyring is not part of the temporary home. A
// client id or token left by an earlier run would change which backend is chosen or what it sends.
const QStringList kMicrosoftKeys{"oauth.microsoft.access_token", "oauth.microsoft.refresh_token",
                                 "oauth.microsoft.expiry", "oauth.config.microsoft_client_id",
                                 "oauth.config.microsoft_tenant"};

// The backend providers over the real keyring: the Graph implementation is
// chosen by the configured client id alone.
class MicrosoftBackendProviderTest : public TempHomeTest {
protected:
    void SetUp() override {
        for (const QString &k : kMicrosoftKeys) await(keyring.remove(k));
        ASSERT_TRUE(graph.listen());
        // Set before a container exists, so the backends see the local address when they are
        // created. The "/v1.0" belongs to the base, so scripted routes have to start with it.
        qputenv("MICROSOFT_GRAPH_BASE_URL", (graph.baseUrl().toString() + "/v1.0").toUtf8());
    }
    void TearDown() override {
        // The container goes first, so nothing in it is still at work on the keyring when the keys
        // are removed. It is null when a test never called app().
        if (container) container->dispose();
        container.reset();
        for (const QString &k : kMicrosoftKeys) await(keyring.remove(k));
        for (const char *v : {"MICROSOFT_CLIENT_ID", "MICROSOFT_TENANT", "MICROSOFT_GRAPH_BASE_URL"}) qunsetenv(v);
    }
    // The returned reference holds until the next call or TearDown, since a new call disposes of
    // the previous container.
    Container &app(const QByteArray &clientId) {
        if (container) container->dispose();
        qputenv("MICROSOFT_CLIENT_ID", clientId);
        // Set to empty so that a tenant from the developer's own environment does not reach the
        // test.
        qputenv("MICROSOFT_TENANT", "");
        container = std::make_unique<Container>();
        container->overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> { return std::make_unique<ManualClock>(); });
        // Let the credentials finish reading their stored overrides first.
        auto &credentials = container->read(oauthCredentialsProvider);
        EXPECT_TRUE(spinUntil([&] { return credentials.overridesLoaded(); }));
        // Lets events queued by that load run now, so they do not arrive in the middle of a test.
        drainEvents();
        return *container;
    }

    // Separate from the service inside the container but over the same store, so a token written
    // here is found by the app.
    SecureStorageService keyring;
    ScriptedHttpServer graph;
    std::unique_ptr<Container> container;
};

TEST_F(MicrosoftBackendProviderTest, NoClientIdGivesTheDemoTwins) {
    Container &c = app("");
    // A dynamic_cast on the address gives null for another type, so a wrong backend fails the
    // check instead of throwing.
    EXPECT_NE(dynamic_cast<MockOutlookBackend *>(&c.read(outlookBackendProvider)), nullptr);
    EXPECT_NE(dynamic_cast<MockTodoBackend *>(&c.read(todoBackendProvider)), nullptr);
}

TEST_F(MicrosoftBackendProviderTest, AClientIdWithoutTokenSendsNothing) {
    Container &c = app("ms-client-id");
    OutlookBackend &outlook = c.read(outlookBackendProvider);
    ASSERT_NE(dynamic_cast<RealOutlookBackend *>(&outlook), nullptr);
    EXPECT_EQ(*await(outlook.listMessages(10, true)).error, "MS OAuth token missing.");
    EXPECT_EQ(*await(c.read(todoBackendProvider).listTasks(false)).error, "MS OAuth token missing.");
    // The missing token is noticed before anything is sent, so Graph never sees a request without
    // authorization.
    EXPECT_TRUE(graph.requests().isEmpty());
}

TEST_F(MicrosoftBackendProviderTest, AStoredTokenReachesGraphAsBearer) {
    // Written before app() so it is already there when the credentials are first read.
    await(keyring.write("oauth.microsoft.access_token", "stored-token"));
    graph.route("GET", "/v1.0/me/mailFolders/inbox/messages", ScriptedResponse::json(200, R"({"value":[]})"));
    Container &c = app("ms-client-id");
    // Held, as the tools hold it: a rebuild may replace the provider's entry.
    const auto outlook = c.hold(outlookBackendProvider);
    const auto r = await(outlook->listMessages(3, false));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    ASSERT_EQ(graph.requests().size(), 1);
    EXPECT_EQ(graph.requests()[0].header("Authorization"), "Bearer stored-token");
}

} // namespace

} // namespace microsoft_backend_provider_test
