/*
 * Drives the MCP servers card model and checks the outcome in its rows, the server manager, the
 * keyring, the audit log and the message bar. A scripted server stands in for the remote end, so
 * connecting goes through the app's own code. Calls ending in Task are awaited, while work that
 * other calls leave running is polled with spinUntil. Two tests end one app and build a second
 * over the same temporary home, to see which servers and tokens were really kept.
 */
#include "core/navigation/message_bar.h"
#include "core/platform/app_modules.h"
#include "core/storage/secure_storage_service.h"
#include "features/integrations/services/mcp_server_repository.h"
#include "features/settings/viewmodels/mcp_servers_card_model.h"
#include "features/workspace/services/audit_log_service.h"

#include "features/integrations/mcp_app.h"
#include "support/scripted_mcp_server.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mcp_servers_card_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Server ids whose tokens TearDown deletes from secure storage. A test that saves a token under
// another id has to add that id here, or the entry outlives the test.
const QStringList kTouchedIds{"github", "my_zapier", "my_zapier-2", "team", "zapier", "ops"};

// Each test gets its own listening server and builds its own McpApp, so an app can be ended and
// started again in the middle of a test.
class McpServersCardTest : public TempHomeTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override {
        // The test's own app was local to its body and is already destroyed, so a fresh one is
        // needed to reach secure storage.
        McpApp app;
        auto &secure = app.container.read(secureStorageProvider);
        for (const QString &id : kTouchedIds) await(secure.remove(mcpTokenKey(id)));
    }
    ScriptedMcpServer server;
};

// The MCP entries of the audit log, oldest first, as "action target".
QStringList mcpAudit(McpApp &app) {
    // Prepending reverses the order of entries(), which is how the result comes out oldest first.
    // Entries of other features are dropped by the "mcp." prefix.
    QStringList out;
    for (const auto &e : app.container.read(auditLogServiceProvider).entries())
        if (e.action.startsWith("mcp.")) out.prepend(e.action + ' ' + e.target);
    return out;
}

// An index past the end gives an empty map instead of an out-of-range access. A polling condition
// can therefore ask for a row that is not there yet: its "connected" is an invalid value, which
// does not equal true.
QVariantMap row(const McpServersCardModel &card, int i) {
    return i < card.rows().size() ? card.rows().at(i) : QVariantMap{};
}

QStringList rowIds(const McpServersCardModel &card) {
    QStringList out;
    for (const auto &r : card.rows().rows()) out << r.value("id").toString();
    return out;
}

// Binding to port 0 lets the system pick a free port. The number has to be read before close(),
// because a server that is not listening reports port 0. Connecting to the returned port is then
// refused, which gives a quick and predictable failure.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Replaced characters are neither merged nor trimmed. In "Team Tools #2" the blank and the # each
// become an underscore, giving "team_tools__2", and the final ! of "Company Tools!" stays as a
// trailing underscore. The accented letter counts as one character although it takes two bytes in
// UTF-8.
TEST(McpServerIdFromName, EveryCharacterOutsideLowerLettersAndDigitsBecomesOneUnderscore) {
    const QList<std::pair<QString, QString>> cases{
        {"My Zapier", "my_zapier"},
        {"Company Tools!", "company_tools_"},
        {"Team Tools #2", "team_tools__2"},
        {QString::fromUtf8("Caf\u00E9 Ops"), "caf__ops"},
        {"ABC-123", "abc_123"},
    };
    for (const auto &[name, id] : cases) EXPECT_EQ(mcpServerIdFromName(name), id) << name.toStdString();
}

// The preset only lists the server. The row has to ask for a token and stay disconnected until the
// user acts.
TEST_F(McpServersCardTest, GitHubPresetAddsADisconnectedServerThatNeedsAToken) {
    McpApp app;
    McpServersCardModel card(app.container);
    EXPECT_TRUE(card.empty());
    card.addPreset();
    EXPECT_FALSE(card.empty());
    const QVariantMap r = row(card, 0);
    EXPECT_EQ(r["id"], "github");
    EXPECT_EQ(r["displayName"], "GitHub MCP");
    EXPECT_EQ(r["serverUrl"], "npx @modelcontextprotocol/server-github");
    EXPECT_EQ(r["tokenRequired"], true);
    EXPECT_EQ(r["subtitle"], "Not connected");
    EXPECT_EQ(r["connected"], false);
    // Nothing connects it, and adding writes no audit entry.
    EXPECT_TRUE(mcpAudit(app).isEmpty());
}

TEST_F(McpServersCardTest, BlankFieldsAddNothingAndATakenIdGetsASuffix) {
    // The two tools are what the subtitle "2 tools discovered" counts further down.
    server.setTools({toolEntry("a"), toolEntry("b")});
    McpApp app;
    McpServersCardModel card(app.container);
    EXPECT_FALSE(card.addServer("  ", server.sseUrl(), ""));
    EXPECT_FALSE(card.addServer("My Zapier", "   ", ""));
    EXPECT_FALSE(card.connectZapier("  \t"));
    EXPECT_TRUE(card.empty());

    // Name, address and token are all padded with blanks here, and the checks below expect each of
    // them trimmed. The second call reuses the name, so its id "my_zapier" is taken and becomes
    // "my_zapier-2".
    EXPECT_TRUE(card.addServer("  My Zapier ", "  " + server.sseUrl() + " ", "  tok-1  "));
    EXPECT_TRUE(card.addServer("My Zapier", server.sseUrl(), "   "));
    EXPECT_EQ(rowIds(card), (QStringList{"my_zapier", "my_zapier-2"}));
    const McpServerState *first = app.manager().find("my_zapier");
    EXPECT_EQ(first->config.displayName, "My Zapier");
    EXPECT_EQ(first->config.serverUrl, server.sseUrl());
    EXPECT_EQ(first->config.token, std::optional<QString>("tok-1"));
    // A token made only of blanks is stored as no token, not as an empty one.
    EXPECT_FALSE(app.manager().find("my_zapier-2")->config.token);
    // Both connect on their own; neither is audited (only the row's "Connect" is).
    ASSERT_TRUE(spinUntil([&] { return row(card, 0)["connected"] == true && row(card, 1)["connected"] == true; }));
    EXPECT_EQ(row(card, 0)["subtitle"], "2 tools discovered");
    // Connected without a token: no badge.
    EXPECT_EQ(row(card, 1)["tokenRequired"], false);
    EXPECT_TRUE(mcpAudit(app).isEmpty());
    // The token went to the keyring, under the server's own id.
    ASSERT_TRUE(spinUntil([&] {
        // Polled because addServer returns a plain bool and does not wait for the keyring write.
        return await(app.container.read(secureStorageProvider).read(mcpTokenKey("my_zapier"))) ==
               std::optional<QString>("tok-1");
    }));
}

TEST_F(McpServersCardTest, ConnectDisconnectAndRemoveAreAuditedWithTheServerName) {
    server.setTools({toolEntry("only")});
    McpApp app;
    McpServersCardModel card(app.container);
    // Added through the manager so that the display name can differ from the id. The audit lines
    // below show "Team Tools" and not "team", which proves that the name is what gets logged.
    McpServerConfig good = mcpConfig("team", server.sseUrl(), QString("t"));
    good.displayName = "Team Tools";
    app.manager().addServer(good);
    // Nothing listens on this port, so connecting "ops" fails.
    McpServerConfig bad = mcpConfig("ops", QStringLiteral("http://127.0.0.1:%1/sse").arg(closedPort()));
    bad.displayName = "Ops";
    app.manager().addServer(bad);
    // Connecting, failing and disconnecting change rows in place: each row
    // keeps its delegate (and a menu open on it).
    int reshaped = 0;
    // One counter serves all four signals, since Qt lets a slot take fewer arguments than the
    // signal sends. A change to a row's data is not counted, only rows that come, go, move or are
    // reset.
    const auto count = [&] { ++reshaped; };
    QObject::connect(card.servers(), &QAbstractItemModel::rowsInserted, count);
    QObject::connect(card.servers(), &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(card.servers(), &QAbstractItemModel::rowsMoved, count);
    QObject::connect(card.servers(), &QAbstractItemModel::modelReset, count);

    await(card.connectServerTask("team"));
    EXPECT_EQ(row(card, 0)["subtitle"], "1 tools discovered");
    // A failed connection does not throw out of the task. It ends up in the row as an error.
    await(card.connectServerTask("ops"));
    const QVariantMap failed = row(card, 1);
    EXPECT_EQ(failed["connected"], false);
    EXPECT_EQ(failed["hasError"], true);
    EXPECT_TRUE(failed["subtitle"].toString().startsWith("Connection failed: ")) << failed["subtitle"].toString().toStdString();

    card.disconnectServer("team");
    ASSERT_TRUE(spinUntil([&] { return row(card, 0)["connected"] == false; }));
    EXPECT_EQ(row(card, 0)["subtitle"], "Not connected");
    // Checked before the removal below, which rightly takes a row away.
    EXPECT_EQ(reshaped, 0);
    await(card.removeServerTask("ops"));
    EXPECT_EQ(rowIds(card), QStringList{"team"});
    // An id that is not listed does nothing and logs nothing.
    await(card.connectServerTask("gone"));
    await(card.removeServerTask("gone"));
    // Four actions leave four entries in the order they were made. The failed attempt has its own
    // action name, and the two calls for "gone" add nothing.
    EXPECT_EQ(mcpAudit(app), (QStringList{"mcp.connect Team Tools", "mcp.connect_failed Ops", "mcp.disconnect Team Tools",
                                          "mcp.remove Ops"}));
}

TEST_F(McpServersCardTest, ANewTokenKeepsTheServerInPlaceAnEmptyOneIsRemovedAndBothSurviveARestart) {
    {
        McpApp app;
        McpServersCardModel card(app.container);
        app.manager().addServer(mcpConfig("team", server.sseUrl(), QString("old")));
        app.manager().addServer(mcpConfig("ops", server.sseUrl()));
        // Connected first, so that the token change below has a live connection to drop.
        await(app.manager().connectServer("team"));
        EXPECT_EQ(card.tokenOf("team"), "old");
        EXPECT_EQ(card.tokenOf("ops"), "");

        // Saving only blanks removes the token. The server itself stays at its place in the list.
        await(card.saveTokenTask("team", "   "));
        EXPECT_EQ(rowIds(card), (QStringList{"team", "ops"}));
        // Disconnected: it connects again with the token it has now.
        EXPECT_EQ(row(card, 0)["connected"], false);
        EXPECT_EQ(row(card, 0)["tokenRequired"], true);
        EXPECT_EQ(app.container.read(messageBarProvider).lastMessage(), "Token saved for team.");

        await(card.saveTokenTask("ops", " new-tok "));
        EXPECT_EQ(rowIds(card), (QStringList{"team", "ops"}));
        EXPECT_EQ(app.container.read(messageBarProvider).lastMessage(), "Token saved for ops.");
        auto &secure = app.container.read(secureStorageProvider);
        // The keyring is checked directly: the new token is there without its blanks, and the
        // entry of "team" is gone, not left behind empty.
        EXPECT_EQ(await(secure.read(mcpTokenKey("ops"))), std::optional<QString>("new-tok"));
        EXPECT_FALSE(await(secure.read(mcpTokenKey("team"))));
    }
    // The first app has ended with its block, so whatever this one knows comes from storage.
    // hydrate() has to finish before the rows can be compared.
    McpApp restarted;
    await(restarted.manager().hydrate());
    McpServersCardModel card(restarted.container);
    EXPECT_EQ(rowIds(card), (QStringList{"team", "ops"}));
    EXPECT_EQ(card.tokenOf("ops"), "new-tok");
    EXPECT_EQ(card.tokenOf("team"), "");
}

// A desktop whose keyring is missing or refuses: every server is kept, and
// the card says which token was not saved.
TEST_F(McpServersCardTest, WithoutAKeyringServersAreKeptAndTheMessageSaysTheTokenWasNotSaved) {
    QTemporaryDir empty;
    {
        McpApp app;
        McpServersCardModel card(app.container);
        // From here on app modules are looked up in an empty directory, and that makes the keyring
        // refuse. The object ends with this block, before the restarted app is built.
        const ScopedAppModuleDirs broken({empty.path()});
        auto &messages = app.container.read(messageBarProvider);
        EXPECT_TRUE(card.addServer("Team", server.sseUrl(), "tok-1"));
        // addServer reports success before the keyring has answered, so the message has to be
        // waited for.
        ASSERT_TRUE(spinUntil([&] { return !messages.lastMessage().isEmpty(); }));
        EXPECT_EQ(messages.lastMessage(), "Team was added, but its token was not saved: the keyring refused it. "
                                          "Enter the token again after a restart.");
        // Without a token the keyring is not needed at all.
        EXPECT_TRUE(card.addServer("Ops", server.sseUrl(), ""));
        card.addPreset();
        // Reads the server list as local storage holds it. "github" was added last, so waiting for
        // it makes sure the list is stored before the app ends.
        const auto stored = [&] {
            return app.container.read(localStorageProvider).getString(McpServerRepository::kStorageKey).value_or("");
        };
        ASSERT_TRUE(spinUntil([&] { return stored().contains("\"github\""); }));

        await(card.saveTokenTask("ops", "tok-2"));
        EXPECT_EQ(messages.lastMessage(),
                  "The token for Ops was not saved: the keyring refused it. It is used until the app restarts.");
        // The refused token still works in this session, as the message promises.
        EXPECT_EQ(card.tokenOf("ops"), "tok-2");
        EXPECT_EQ(rowIds(card), (QStringList{"team", "ops", "github"}));
    }
    McpApp restarted;
    await(restarted.manager().hydrate());
    McpServersCardModel card(restarted.container);
    EXPECT_EQ(rowIds(card), (QStringList{"team", "ops", "github"}));
    // Both tokens are gone while all three servers are back, so the refused tokens were not
    // written to local storage as a fallback.
    EXPECT_EQ(card.tokenOf("team"), "");
    EXPECT_EQ(card.tokenOf("ops"), "");
}

// The setup takes just an address and fills in the name, icon and fixed id itself. No token is
// involved.
TEST_F(McpServersCardTest, ZapierSetupAddsTheTrimmedAddressAndConnects) {
    server.setTools({toolEntry("zap")});
    McpApp app;
    McpServersCardModel card(app.container);
    EXPECT_TRUE(card.connectZapier("  " + server.sseUrl() + "  "));
    const McpServerState *zapier = app.manager().find("zapier");
    // Fatal on a null pointer, because the lines below dereference it.
    ASSERT_TRUE(zapier);
    EXPECT_EQ(zapier->config.displayName, "Zapier");
    EXPECT_EQ(zapier->config.serverUrl, server.sseUrl());
    EXPECT_EQ(zapier->config.iconName, "electric_bolt");
    EXPECT_FALSE(zapier->config.token);
    ASSERT_TRUE(spinUntil([&] { return row(card, 0)["connected"] == true; }));
}

} // namespace mcp_servers_card_test
