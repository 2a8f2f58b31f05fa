/*
 * Checks the cloud copy of the user's MCP server list against a local backend: what is written for
 * a server, what comes back, and in which order changes land. A test builds a MirrorSession, the
 * app wired to a client of its own, and signs up first unless the signed-out answer is the point.
 * Changes go in through the connection manager or straight through the sync service and are read
 * back with a raw select or fetchAll. The manager's writes to the table can finish after the call
 * that caused them, so tests spin until they have landed before they look.
 */
#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/platform/url_opener.h"
#include "features/integrations/services/mcp_server_cloud_sync.h"
#include "features/settings/viewmodels/mcp_servers_card_model.h"

#include "mcp_app.h"
#include "support/backend_fixture.h"
#include "support/cuttable_relay.h"
#include "support/log_capture.h"
#include "support/memory_session_storage.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace mcp_server_mirror_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Answers that no address could be opened, so a sign-in step that asks for a browser cannot start
// one during a test.
class NoOpener final : public UrlOpener {
public:
    bool open(const QUrl &) override { return false; }
};

// The app over a backend client of its own, signed out at first.
struct MirrorSession {
    explicit MirrorSession(LocalBackend &server) : MirrorSession(server.url(), server.anonKey()) {}
    // Through another address (a relay in front of the backend).
    MirrorSession(const QString &url, const QString &anonKey)
        : client(url, anonKey, std::make_unique<MemorySessionStorage>(), clock),
          app([this](Container &c) {
              // The auth service is built on this session's own client, so a sign-in through
              // auth() also covers the raw selects that tests make on s.client.
              c.overrideWith(supabaseAuthProvider,
                             [this](Ref &) { return std::make_unique<SupabaseAuthService>(client, opener); });
          }) {
        // Awaited in the constructor body, when all members exist, so a test starts with a client
        // that has finished initializing. The session storage is new and empty, which is why the
        // session begins signed out.
        await(client.initialize());
    }
    SupabaseAuthService &auth() { return app.container.read(supabaseAuthProvider); }
    McpServerCloudSync &sync() { return app.container.read(mcpServerCloudSyncProvider); }

    // Declaration order matters here. The clock must exist before the client that is constructed
    // with it, and the home, opener and client before the app that uses them. Destruction runs the
    // other way round, so the app goes first, while what it refers to is still alive.
    TempHome home;
    ManualClock clock{QDateTime::currentDateTime()};
    NoOpener opener;
    SupabaseClient client;
    McpApp app;
};

class McpServerMirrorTest : public LocalBackendSuite {};

} // namespace

TEST_F(McpServerMirrorTest, SignedOutNothingIsFetchedOrSent) {
    MirrorSession s(backend());
    // fetchAll gives an optional list, so a caller can tell "could not fetch" from "fetched, and
    // the list is empty". The merge must not take the first for the second.
    EXPECT_FALSE(await(s.sync().fetchAll()));
    EXPECT_FALSE(await(s.sync().upsert(mcpConfig("a", "https://a/sse"))));
    EXPECT_FALSE(await(s.sync().remove("a")));
}

TEST_F(McpServerMirrorTest, ThePayloadHasExactlyFiveKeysAndNoToken) {
    MirrorSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // Both a token and a header are set, to show that headers are mirrored while the token is left
    // out.
    ASSERT_TRUE(await(s.sync().upsert(mcpConfig("a", "https://a/sse", "very-secret", {{"X-K", "v"}}))));
    const QJsonArray rows = await(s.client.select("mcp_servers"));
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row.value("id").toString(), "a");
    EXPECT_EQ(row.value("display_name").toString(), "a");
    // QJsonObject::keys() comes back sorted, so this shows which keys exist but nothing about
    // their order. The compact text below pins the order in which the payload is written.
    EXPECT_EQ(row.value("payload").toObject().keys(),
              (QStringList{"displayName", "headers", "iconName", "id", "serverUrl"}));
    EXPECT_EQ(toCompactText(mcpServerPayload(mcpConfig("a", "https://a/sse", "very-secret", {{"X-K", "v"}}))),
              "{\"id\":\"a\",\"displayName\":\"a\",\"serverUrl\":\"https://a/sse\",\"headers\":{\"X-K\":\"v\"},"
              "\"iconName\":\"electrical_services\"}");
    // The whole row is searched, not just the payload, so a token that slipped into another column
    // would be caught too.
    EXPECT_FALSE(QJsonDocument(rows).toJson().contains("very-secret"));
}

TEST_F(McpServerMirrorTest, HydrateAddsCloudOnlyServersOnceAndSkipsMalformedRows) {
    MirrorSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    auto &manager = s.app.manager();
    manager.addServer(mcpConfig("local", "https://l/sse"));
    // Written through the sync service, past the manager, so the manager does not know this server
    // until it hydrates.
    ASSERT_TRUE(await(s.sync().upsert(mcpConfig("cloud", "https://c/sse"))));
    const QString userId = s.auth().currentUser()->id;
    // This payload has no serverUrl, which is what makes the row malformed. It is written with the
    // raw client because the sync service builds its payload from a full config.
    QJsonArray bad{QJsonObject{{"user_id", userId},
                               {"id", "bad"},
                               {"display_name", "Bad"},
                               {"payload", QJsonObject{{"id", "bad"}, {"displayName", "Bad"}}}}};
    // The table ends up with three rows, local, cloud and bad, yet the wait below looks for two:
    // fetchAll leaves out the row it cannot turn into a config.
    await(s.client.upsert("mcp_servers", bad, {"user_id", "id"}));
    // The upsert after the add reaches the table too.
    ASSERT_TRUE(spinUntil([&] { return await(s.sync().fetchAll()).value_or(QList<McpServerConfig>{}).size() == 2; }));

    // Capture starts only now, so what earlier fetches logged does not count towards the checks
    // below.
    LogCapture logs;
    await(manager.hydrate());
    QStringList ids;
    for (const auto &st : manager.servers()) ids << st.config.id;
    // "local" is in the table as well but appears once, since servers are matched by id. The
    // cloud-only one goes after those already listed.
    EXPECT_EQ(ids, (QStringList{"local", "cloud"}));
    EXPECT_TRUE(logs.contains("[INFO] [MCP] MCP hydrated 1 cloud-only config(s)."))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.containsPart("[WARN] [McpSync] skipped malformed mcp server row"));
    // Without this the line from the first hydrate, which contains "cloud-only", would fail the
    // last check.
    logs.clear();
    await(manager.hydrate());
    EXPECT_EQ(manager.servers().size(), 2);
    EXPECT_FALSE(logs.containsPart("cloud-only"));
}

TEST_F(McpServerMirrorTest, ANewTokenKeepsTheMirroredRowEveryTime) {
    // "Paste token" changes only the token, which is never mirrored: the
    // row must survive every time, with no token in it.
    MirrorSession s(backend());
    const QString email = uniqueEmail();
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), email));
    auto &manager = s.app.manager();
    // The card works on the same container, so the token it saves reaches the manager held above.
    McpServersCardModel card(s.app.container);
    manager.addServer(mcpConfig("team", "https://team.example/sse", "tok-0"));
    // The row from the add has to be in the table before the first token change, or a round could
    // pass or fail on that earlier write.
    ASSERT_TRUE(spinUntil([&] { return manager.pendingMirrorWrites() == 0; }));
    // The server starts with tok-0 and the rounds save tok-1 to tok-8, so each save is a real
    // change of token.
    for (int round = 1; round <= 8; ++round) {
        await(card.saveTokenTask("team", QStringLiteral("tok-%1").arg(round)));
        ASSERT_TRUE(spinUntil([&] { return manager.pendingMirrorWrites() == 0; }));
        const QJsonArray rows = await(s.client.select("mcp_servers"));
        ASSERT_EQ(rows.size(), 1) << "round " << round;
        EXPECT_EQ(rows[0].toObject().value("id").toString(), "team");
        // The shared prefix "tok-" catches the token of this round and of all earlier ones.
        EXPECT_FALSE(QJsonDocument(rows).toJson().contains("tok-"));
    }
    // Another device of the user finds the server; its token stays here.
    MirrorSession other(backend());
    ASSERT_TRUE(await(other.auth().signIn(email, QStringLiteral("secret1"))).ok);
    // This session has its own home and session storage, so the server can only have come from the
    // cloud table.
    await(other.app.manager().hydrate());
    ASSERT_EQ(other.app.manager().servers().size(), 1);
    EXPECT_EQ(other.app.manager().servers()[0].config.serverUrl, "https://team.example/sse");
}

TEST_F(McpServerMirrorTest, ARemovalThenAnAddOfTheSameIdReachTheTableInThatOrder) {
    MirrorSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    auto &manager = s.app.manager();
    manager.addServer(mcpConfig("notion", "https://one.example/sse"));
    ASSERT_TRUE(spinUntil([&] { return manager.pendingMirrorWrites() == 0; }));
    // The removal's delete is still unanswered when the same id is added
    // again with another address.
    await(manager.removeServer("notion"));
    // Added without waiting for pending writes. If the delete reached the table after this upsert,
    // the row for "notion" would be gone at the end.
    manager.addServer(mcpConfig("notion", "https://two.example/sse"));
    manager.addServer(mcpConfig("other", "https://three.example/sse"));
    ASSERT_TRUE(spinUntil([&] { return manager.pendingMirrorWrites() == 0; }));
    const auto fetched = await(s.sync().fetchAll());
    ASSERT_TRUE(fetched);
    QStringList urls;
    // The address is joined to the id so that a row left over from the first add, with
    // one.example, would not pass as the second. Sorting keeps the check independent of row order.
    for (const auto &c : *fetched) urls << c.id + ' ' + c.serverUrl;
    urls.sort();
    EXPECT_EQ(urls, (QStringList{"notion https://two.example/sse", "other https://three.example/sse"}));
}

// A removal made while the backend cannot be reached is kept until it
// lands: the merge from the cloud does not bring the server back (also
// after a restart over the same files), and the next push sends the delete.
TEST_F(McpServerMirrorTest, ARemovalThatDidNotReachTheCloudIsNotMergedBackAndIsSentAgain) {
    // The session talks to the backend only through this relay, so a single switch cuts it off and
    // restores it while the backend keeps its data.
    CuttableRelay relay(QUrl(backend().url()));
    MirrorSession s(relay.url().toString(), backend().anonKey());
    LogCapture quiet;
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // A pointer, not a reference, because the manager is replaced by a new one further down.
    auto *manager = &s.app.manager();
    manager->addServer(mcpConfig("kept", "https://kept.example/sse"));
    manager->addServer(mcpConfig("gone", "https://gone.example/sse"));
    ASSERT_TRUE(spinUntil([&] { return manager->pendingMirrorWrites() == 0; }));
    // Reads the table directly, so it shows what the cloud holds, whatever the manager thinks of
    // its own pending deletes.
    const auto cloudIds = [&] {
        QStringList ids;
        for (const auto &row : await(s.client.select("mcp_servers"))) ids << row.toObject().value("id").toString();
        ids.sort();
        return ids;
    };
    ASSERT_EQ(cloudIds(), (QStringList{"gone", "kept"}));

    relay.setDown(true);
    await(manager->removeServer("gone"));
    // The count falls to zero although the delete failed: it tells how many writes are unanswered,
    // not whether they succeeded.
    ASSERT_TRUE(spinUntil([&] { return manager->pendingMirrorWrites() == 0; }));
    relay.setDown(false);
    ASSERT_EQ(cloudIds(), (QStringList{"gone", "kept"}));  // the delete did not land

    // Captures the pointer variable by reference, so after the restart below the same lambda lists
    // the new manager's servers.
    const auto localIds = [&] {
        QStringList ids;
        for (const auto &st : manager->servers()) ids << st.config.id;
        return ids;
    };
    await(manager->hydrate());
    EXPECT_EQ(localIds(), QStringList{"kept"});
    // The old manager must not be used after this. The new one has no memory of the removal, so
    // only what was stored on the device can keep "gone" out of the merge.
    s.app.container.invalidate(mcpConnectionManagerProvider);  // read again from the device
    manager = &s.app.manager();
    await(manager->hydrate());
    EXPECT_EQ(localIds(), QStringList{"kept"});

    // The relay is up again, so the stored delete can land now. "kept" is still in the local list
    // and must survive the push.
    await(manager->pushAll());
    EXPECT_EQ(cloudIds(), QStringList{"kept"});
    // Landed, so forgotten.
    EXPECT_EQ(QJsonDocument::fromJson(s.app.container.read(localStorageProvider)
                                          .getString("repo.mcp_servers.pending_deletes.v1")
                                          .value_or("[]")
                                          .toUtf8())
                  .array()
                  .size(),
              0);
}

} // namespace mcp_server_mirror_test
