/*
 * Checks how MCP servers are kept on the device: the list goes into local storage as JSON text
 * without tokens, and each token goes into the secure store under a key made from the server id.
 * Tests write through the connection manager or the repository, then read the raw text or load it
 * again. A second McpApp over the same temporary home plays the part of a restart. The secure
 * store lies outside that home, so tokens have to be cleared separately after a test.
 */
#include "core/platform/app_modules.h"
#include "core/storage/secure_storage_service.h"
#include "features/integrations/services/mcp_server_repository.h"

#include "mcp_app.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mcp_server_store_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

class McpServerStoreTest : public TempHomeTest {
protected:
    // A fresh app is built just to reach the secure store, since those in the test body are gone
    // by now. A test that saves a token under a new id must add that id to the list here, or the
    // token leaks into later runs.
    void TearDown() override {
        // The keyring outlives the test: remove what the test wrote.
        McpApp app;
        auto &secure = app.container.read(secureStorageProvider);
        for (const char *id : {"a", "b", "c", "e"}) await(secure.remove(mcpTokenKey(id)));
    }
};

// A list that was never stored reads as empty text.
QString storedText(McpApp &app) {
    return app.container.read(localStorageProvider).getString(McpServerRepository::kStorageKey).value_or("");
}

QStringList idsOf(const QList<McpServerConfig> &configs) {
    QStringList out;
    for (const auto &c : configs) out << c.id;
    return out;
}

} // namespace

TEST_F(McpServerStoreTest, TokensLiveOnlyInTheSecureStoreAndComeBackAfterARestart) {
    {
        // The inner scope destroys this app before the next one is built, so what the second app
        // shows can only come from storage.
        McpApp app;
        // The list is stored first, then the token: both are in once the add is done.
        EXPECT_EQ(await(app.manager().addServer(mcpConfig("a", "https://a.example/sse", "tok-a", {{"X-Team", "blue"}}))),
                  McpStored::all);
        EXPECT_EQ(await(app.manager().addServer(mcpConfig("b", "https://b.example/sse"))), McpStored::all);
        // The exact text pins key names and order, since lists already on a device must stay
        // readable. The token leaves only has_token behind. The names are snake_case here, unlike
        // the displayName and serverUrl of the cloud payload.
        EXPECT_EQ(storedText(app),
                  "[{\"id\":\"a\",\"display_name\":\"a\",\"server_url\":\"https://a.example/sse\",\"headers\":{\"X-Team\":"
                  "\"blue\"},\"icon_name\":\"electrical_services\",\"has_token\":true},{\"id\":\"b\",\"display_name\":"
                  "\"b\",\"server_url\":\"https://b.example/sse\",\"headers\":{},\"icon_name\":\"electrical_services\","
                  "\"has_token\":false}]");
        // The key is spelled out instead of built with mcpTokenKey, so a change to its format,
        // which would leave stored tokens unfound, shows up here.
        EXPECT_EQ(await(app.container.read(secureStorageProvider).read("mcp.a.token")), std::optional<QString>("tok-a"));
    }
    McpApp restarted;
    await(restarted.manager().hydrate());
    const auto &servers = restarted.manager().servers();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].config.token, std::optional<QString>("tok-a"));
    EXPECT_EQ(servers[0].config.headers, (HttpHeaders{{"X-Team", "blue"}}));
    EXPECT_FALSE(servers[1].config.token);
    // The connection state is not restored: a loaded server starts out disconnected.
    EXPECT_FALSE(servers[0].connected);
    // Hydrating again adds nothing.
    await(restarted.manager().hydrate());
    EXPECT_EQ(restarted.manager().servers().size(), 2);
}

// The stored list was not (or only partly) read when a server is added: the
// save must not write over the servers it did not load.
TEST_F(McpServerStoreTest, AServerAddedBeforeTheStoredListLoadedKeepsTheStoredOnes) {
    const struct {
        const char *name;
        bool hydrateWithoutKeyring;  // else not hydrated at all before the add
    } cases[] = {{"hydrated while the keyring failed", true}, {"not hydrated", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            McpApp app;
            // Both cases run in one temporary home, so the list left by the previous case has to
            // go before this one stores its own.
            await(app.container.read(localStorageProvider).remove(McpServerRepository::kStorageKey));
            EXPECT_EQ(await(app.manager().addServer(mcpConfig("a", "https://a.example/sse", "tok-a"))), McpStored::all);
            EXPECT_EQ(await(app.manager().addServer(mcpConfig("b", "https://b.example/sse", "tok-b"))), McpStored::all);
        }
        {
            McpApp app;
            if (c.hydrateWithoutKeyring) {
                // Pointing the module lookup at an empty directory makes the keyring unavailable.
                // The guard ends with this block, so the keyring works again by the time "c" is
                // added and its token can be stored.
                QTemporaryDir empty;
                const ScopedAppModuleDirs broken({empty.path()});
                await(app.manager().hydrate());
                // Listed without their tokens for now.
                ASSERT_EQ(app.manager().servers().size(), 2);
                EXPECT_FALSE(app.manager().servers()[0].config.token);
            }
            // In the first case the manager holds "a" and "b" without tokens at this point, and in
            // the second it holds neither. Saving just what is in memory would lose tokens or
            // whole servers.
            EXPECT_EQ(await(app.manager().addServer(mcpConfig("c", "https://c.example/sse", "tok-c"))), McpStored::all);
        }
        McpApp restarted;
        await(restarted.manager().hydrate());
        QStringList ids, tokens;
        for (const auto &s : restarted.manager().servers()) {
            ids << s.config.id;
            // The "-" keeps both lists the same length, so a missing token shows up at the
            // position of its server.
            tokens << s.config.token.value_or("-");
        }
        EXPECT_EQ(ids, (QStringList{"a", "b", "c"}));
        EXPECT_EQ(tokens, (QStringList{"tok-a", "tok-b", "tok-c"}));
    }
}

TEST_F(McpServerStoreTest, EmptyTokensAreDeletedAndRemovalTakesTheToken) {
    McpApp app;
    auto &repo = app.container.read(mcpServerRepositoryProvider);
    auto &secure = app.container.read(secureStorageProvider);
    await(repo.setToken("a", QString("t")));
    await(repo.setToken("a", QString("")));
    EXPECT_FALSE(await(secure.read("mcp.a.token")));

    // Saved with a present but empty token: flagged, yet it loads without one.
    QList<McpServerState> states{McpServerState{mcpConfig("e", "https://e/sse", QString(""))},
                                 McpServerState{mcpConfig("b", "https://b/sse", QString("tb"))}};
    // Only "b" gets a token in the secure store. For "e" there is nothing to find there, whatever
    // its flag says.
    await(repo.setToken("b", QString("tb")));
    await(repo.save(states));
    // The trailing "},{" ties the match to the first entry, "e", because the last entry ends in
    // "}]". Without it the flag of "b" would satisfy the check.
    EXPECT_TRUE(storedText(app).contains("\"has_token\":true},{"));
    auto loaded = await(repo.loadAll());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_FALSE(loaded[0].token);
    EXPECT_EQ(loaded[1].token, std::optional<QString>("tb"));

    // The list passed in still contains "b", so remove has to leave it out itself when it writes
    // the list, as well as delete its token.
    await(repo.remove("b", states));
    EXPECT_EQ(idsOf(await(repo.loadAll())), QStringList{"e"});
    EXPECT_FALSE(await(secure.read("mcp.b.token")));
}

TEST_F(McpServerStoreTest, UnreadableDocumentsAndEntriesLoadWhatTheyCan) {
    struct Case {
        const char *name;
        QString text;
        QStringList ids;
    };
    // In the third case the 7 is not an object and "b" has no server_url, so both are dropped. "c"
    // stays although its headers are an array, because a bad optional field does not cost the
    // entry.
    const QList<Case> cases{
        {"not json", "{oops", {}},
        {"an object", "{\"id\":\"a\"}", {}},
        {"entries around a bad one",
         "[{\"id\":\"a\",\"display_name\":\"A\",\"server_url\":\"u\"},7,{\"id\":\"b\",\"display_name\":\"B\"},"
         "{\"id\":\"c\",\"display_name\":\"C\",\"server_url\":\"u\",\"headers\":[1]}]",
         {"a", "c"}},
    };
    McpApp app;
    auto &repo = app.container.read(mcpServerRepositoryProvider);
    auto &prefs = app.container.read(localStorageProvider);
    // One repository serves all cases: loadAll reads the stored text anew each time and keeps
    // nothing from the case before.
    for (const auto &c : cases) {
        await(prefs.setString(McpServerRepository::kStorageKey, c.text));
        EXPECT_EQ(idsOf(await(repo.loadAll())), c.ids) << c.name;
    }
    // Wrong types in optional fields are softened: the number 7 becomes the header text "7", and a
    // null icon gives the default one. With no has_token at all, the server loads without a token.
    await(prefs.setString(McpServerRepository::kStorageKey,
                          "[{\"id\":\"n\",\"display_name\":\"N\",\"server_url\":\"u\",\"headers\":{\"X-N\":7},"
                          "\"icon_name\":null}]"));
    const auto loaded = await(repo.loadAll());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].headers, (HttpHeaders{{"X-N", "7"}}));
    EXPECT_EQ(loaded[0].iconName, "electrical_services");
    EXPECT_FALSE(loaded[0].token);
}

} // namespace mcp_server_store_test
