/*
 * Drives the remember and recall tools as an agent turn would, and checks the text they return,
 * the requests they send and what reaches local memory. The fixture chains a real session to a
 * compute client, which talks to a scripted server. Remembering posts the fact to the cloud and
 * falls back to the local store, while recalling goes from session search to identity facts to
 * ranked local and team entries. Providers are overridden before anything reads them. The last
 * test calls the ranking functions directly, without server or session.
 */
#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/network/fast_api_client.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/tools/memory_tools.h"
#include "features/permissions/permissions_test_support.h"
#include "support/backend_fixture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/temp_home.h"

namespace memory_tools_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The memory tools as an agent meets them: the compute backend played by a
// scripted server behind a real signed-in session, the local memory in a real
// preferences file.
class MemoryToolsTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        LocalBackendSuite::SetUp();
        ASSERT_TRUE(compute.listen());
        client = std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(), nullptr, sessionClock);
        await(client->initialize());
        auth = std::make_unique<SupabaseAuthService>(*client, opener);
        container = std::make_unique<Container>();
        // The client keeps using the session behind auth, so auth has to exist before this
        // provider is read and must outlive the container.
        container->overrideWith(fastApiClientProvider, [this](Ref &) {
            return std::make_unique<FastApiClient>(compute.baseUrl().toString(), *auth);
        });
        container->overrideWith(clockProvider, [this](Ref &) -> std::unique_ptr<Clock> {
            auto c = std::make_unique<ManualClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
            clock = c.get();
            return c;
        });
        // Local storage has to be ready before memory() is first read, because the entries are
        // kept there.
        await(container->read(localStorageProvider).initialize());
        // Each test starts from its own local memory, without the entries
        // that a first start seeds.
        const QList<MemoryEntry> seeded = memory().entries();
        // The loop walks a copy of the list, so deleting entries does not disturb the iteration.
        for (const MemoryEntry &e : seeded) await(memory().deleteMemory(e.id));
        container->read(teamMemoryProvider).setEntries(QList<TeamMemoryEntry>{});
    }
    // Disposes of the container while auth and client are still alive, since the compute client
    // made inside it refers to auth.
    void TearDown() override { container->dispose(); }

    void signIn() { signUpAndIn(*auth, uniqueEmail()); }
    ToolResult remember(OrderedJson input) { return run(rememberTool, std::move(input)); }
    ToolResult recall(OrderedJson input) { return run(recallTool, std::move(input)); }
    // Runs a tool as agent "a1" to completion. The routes and the expected local entries are all
    // written for that id.
    ToolResult run(ToolExecutor &tool, OrderedJson input) {
        return await(tool.execute(ToolInvocation{agentNamed("a1"), std::move(input), ServiceReader(container.get())}));
    }
    LegacyMemoryNotifier &memory() { return container->read(memoryProvider); }
    void addLocal(const char *agentId, const char *content, MemoryType type) {
        // Reading the provider creates the clock and fills the clock pointer, which would
        // otherwise still be null on the next line.
        container->read(clockProvider);
        // A minute between entries gives each its own time, so the newest-first order that the
        // tests expect is determined.
        clock->advance(std::chrono::minutes(1));
        await(memory().addMemory(agentId, content, type));
    }
    // Serves the identity facts and the session hits of every request.
    void serve(const QByteArray &facts, const QByteArray &hits) {
        // A later call replaces the earlier answers, which lets one test go from strong session
        // hits to weak ones.
        compute.route("GET", "/memory/identity/a1", ScriptedResponse::json(200, facts));
        compute.route("POST", "/memory/search", ScriptedResponse::json(200, hits));
    }
    QList<RecordedRequest> searches() const {
        QList<RecordedRequest> out;
        for (const auto &r : compute.requests())
            if (r.path == "/memory/search") out << r;
        return out;
    }

    TempHome home;
    ScriptedHttpServer compute;
    ManualClock sessionClock{QDateTime::currentDateTime()};
    NoBrowser opener;
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<SupabaseAuthService> auth;
    std::unique_ptr<Container> container;
    // Borrowed from the container, which owns the clock. It is null until clockProvider is first
    // read, and dangles once the container is disposed of.
    ManualClock *clock = nullptr;
    MemoryRememberTool rememberTool;
    MemoryRecallTool recallTool;
};

} // namespace

// The content is trimmed before it is sent, and the type "Preference" is matched without regard to
// case. The type appears in the reply but not in the request body, which carries the content
// alone.
TEST_F(MemoryToolsTest, RememberSyncsTheTrimmedFactToTheCloud) {
    signIn();
    compute.route("POST", "/memory/identity/a1", ScriptedResponse::json(200, R"({"id":"f1"})"));
    const ToolResult result = remember(OrderedJson{{"content", "  User is vegetarian "}, {"type", "Preference"}});
    EXPECT_EQ(result.kind, ToolResultKind::success);
    EXPECT_EQ(result.text, R"(Remembered (synced to cloud memory): "User is vegetarian" (preference).)");
    ASSERT_EQ(compute.requests().size(), 1);
    EXPECT_EQ(compute.requests()[0].body, R"({"content":"User is vegetarian"})");
    EXPECT_EQ(compute.requests()[0].header("authorization"), "Bearer " + client->currentAccessToken().toUtf8());
    // A fact the cloud has accepted is not stored a second time on the device.
    EXPECT_TRUE(memory().entries().isEmpty());
}

// The cases share one fixture and their order matters: the first runs signed out, the second signs
// in and then meets the 500 answer. Both still report success, because the fact was kept.
TEST_F(MemoryToolsTest, RememberKeepsTheFactLocallyWhenTheCloudFails) {
    struct Case {
        const char *name;
        bool signedIn;
        // Kept as raw JSON so that a case can pass something other than text. The number 5 is not
        // rejected but falls back to the type "fact".
        OrderedJson type;
        const char *expected;
    };
    const Case cases[] = {
        {"not signed in", false, "boundary",
         R"(Remembered on this device only (cloud memory could not be reached): "Never call after 9pm" (boundary).)"},
        {"backend error", true, 5,
         R"(Remembered on this device only (cloud memory could not be reached): "Never call after 9pm" (fact).)"},
    };
    compute.route("POST", "/memory/identity/a1", ScriptedResponse::json(500, R"({"detail":"index down"})"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn) signIn();
        const ToolResult result = remember(OrderedJson{{"content", "Never call after 9pm"}, {"type", c.type}});
        EXPECT_EQ(result.kind, ToolResultKind::success);
        EXPECT_EQ(result.text, c.expected);
        // Nothing a developer wrote for a developer reaches the model or the card.
        for (const char *word : {"FASTAPI", "HTTP", "signed in", "detail"})
            EXPECT_FALSE(result.text.contains(QLatin1String(word))) << word;
    }
    // Both cases saved the same sentence and both entries are there, so equal content is not
    // merged. Index 1 is the entry of the second case.
    ASSERT_EQ(memory().entries().size(), 2);
    const MemoryEntry &entry = memory().entries()[1];
    EXPECT_EQ(entry.agentId, "a1");
    EXPECT_EQ(entry.type, MemoryType::fact);
    EXPECT_EQ(entry.content, "Never call after 9pm");
    // Stored, so it survives the process.
    const auto stored = container->read(jsonStoreProvider).loadList(LegacyMemoryNotifier::kStorageKey, &MemoryEntry::fromJson);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].type, MemoryType::boundary);

    // A missing, a blank and a non-text content all end in the same message, worded so that the
    // model can correct its call.
    for (const OrderedJson &input : {OrderedJson::object(), OrderedJson{{"content", " "}}, OrderedJson{{"content", 1}}})
        EXPECT_EQ(remember(input).text, "Missing or empty \"content\" argument. Pass the fact you want to remember as a "
                                        "short sentence.");
}

// Whole numbers are clamped to 1 through 25, so -3 becomes 1 and 100 becomes 25. Anything else
// gives the default of 10, including 2.5, the text "7", true and even 5.0, since a number written
// with a fraction does not count as whole.
TEST_F(MemoryToolsTest, RecallLimitIsClampedAndOnlyWholeNumbersCount) {
    signIn();
    serve("[]", R"({"hits":[]})");
    const std::pair<OrderedJson, int> cases[] = {
        {0, 1}, {-3, 1}, {100, 25}, {7, 7}, {2.5, 10}, {parseOrderedJson(QStringLiteral("5.0")), 10}, {"7", 10}, {true, 10},
    };
    for (const auto &[limit, expected] : cases) {
        recall(OrderedJson{{"query", "tea"}, {"limit", limit}});
        EXPECT_EQ(parseOrderedJson(searches().last().body)["limit"], expected) << toCompactText(limit).toStdString();
    }
    EXPECT_EQ(searches().last().body, R"({"agent_id":"a1","query":"tea","limit":10})");
    // Unlike a bad limit, a query that is not text is not replaced by a default: the call throws.
    EXPECT_THROW(recall(OrderedJson{{"query", 3}}), std::exception);
}

TEST_F(MemoryToolsTest, RecallTriesPastConversationThenIdentityFactsThenLocalMemory) {
    signIn();
    // Past conversation: only hits scoring 0.7 or more (or unscored) count.
    serve(R"([{"id":"f1","content":"User drinks tea"},{"id":"f2","content":"User likes steak"}])",
          R"({"hits":[{"content":"We talked about tea","score":0.9,"role":"user"},{"content":"Tea again"},)"
          R"({"content":"Low","score":0.69}]})");
    // The query is echoed with its trailing space. The 0.69 hit is left out, the unscored one
    // stays, and the role prefix appears only on the hit that has a role.
    EXPECT_EQ(recall(OrderedJson{{"query", "tea "}}).text,
              "2 memory matches for \"tea \":\n- [user] We talked about tea\n- Tea again");

    // No strong hit: the identity facts that contain a query term.
    serve(R"([{"id":"f1","content":"User drinks tea"},{"id":"f2","content":"User likes steak"}])",
          R"({"hits":[{"content":"Low","score":0.5}]})");
    // Facts are matched by substring and without regard to case, so "TEA" also finds "steak".
    EXPECT_EQ(recall(OrderedJson{{"query", "TEA"}}).text, "2 memory matches for \"TEA\":\n- User drinks tea\n- User likes steak");
    EXPECT_EQ(recall(OrderedJson{{"query", "drinks"}}).text, "1 memory match for \"drinks\":\n- User drinks tea");
    // An empty query skips the search and lists the first facts.
    const qsizetype before = searches().size();
    EXPECT_EQ(recall(OrderedJson{{"limit", 1}}).text, "1 memory match:\n- User drinks tea");
    EXPECT_EQ(searches().size(), before);

    // No fact matches: local memory, ranked.
    addLocal("a1", "Prefers green tea", MemoryType::preference);
    addLocal("system", "Team drinks tea on Fridays", MemoryType::fact);
    addLocal("other", "Likes tea", MemoryType::fact);
    // The clock pointer is valid here because addLocal has already read its provider.
    container->read(teamMemoryProvider).setEntries(QList<TeamMemoryEntry>{
        {"t1", "Coffee machine is broken", MemoryType::fact, clock->now()}});
    // Neither identity fact contains "coffee" or "green", so the search reaches local memory. Each
    // entry matches one whole word, and the personal preference ranks above the team fact.
    EXPECT_EQ(recall(OrderedJson{{"query", "coffee green"}}).text,
              "2 memory matches for \"coffee green\":\n- [personal/preference] Prefers green tea\n- [team/fact] Coffee "
              "machine is broken");
    EXPECT_EQ(recall(OrderedJson{{"query", "nothing"}}).text, "No memories matched \"nothing\".");
}

TEST_F(MemoryToolsTest, RecallWithoutTheBackendUsesLocalMemoryOnly) {
    EXPECT_EQ(recall(OrderedJson::object()).text, "No memories saved yet.");
    addLocal("a1", "Lives in Sydney", MemoryType::fact);
    addLocal("a1", "Is vegetarian", MemoryType::fact);
    EXPECT_EQ(recall(OrderedJson::object()).text,
              "2 memory matches:\n- [personal/fact] Is vegetarian\n- [personal/fact] Lives in Sydney");
    // Without a session no request leaves the device, not even one that would be refused.
    EXPECT_TRUE(compute.requests().isEmpty());
}

// "tea" is a whole word in "drinks tea" and a substring in "steak", which gives 1 against 0.5 for
// team facts. The personal steak fact gets 0.6 and the personal preference 1.35. l3 belongs to
// another agent and is left out. l4 is a "system" entry that matches nothing, so it is absent too.
TEST(MemoryRanking, WholeWordsBeatSubstringsAndPersonalBeatsTeam) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'000'000);
    const QList<TeamMemoryEntry> team{{"t1", "User drinks tea daily", MemoryType::fact, t0},
                                      {"t2", "User likes steak", MemoryType::fact, t0}};
    const QList<MemoryEntry> legacy{
        {"l1", "a1", "User drinks tea daily", MemoryType::preference, t0, OrderedJson::object()},
        {"l2", "a1", "User likes steak", MemoryType::fact, t0, OrderedJson::object()},
        {"l3", "b2", "User drinks tea daily", MemoryType::fact, t0, OrderedJson::object()},
        {"l4", "system", "Unrelated", MemoryType::fact, t0, OrderedJson::object()},
    };
    QStringList ranked;
    for (const auto &hit : rankMemoryMatches("a1", 10, legacy, "tea", team)) ranked << hit.id + "=" + QString::number(hit.score);
    EXPECT_EQ(ranked, (QStringList{"l1=1.35", "t1=1", "l2=0.6", "t2=0.5"}));

    // Blank query: every visible entry, newest first, cut at the limit.
    const QList<MemoryEntry> dated{{"old", "a1", "x", MemoryType::fact, t0, OrderedJson::object()},
                                   {"new", "system", "y", MemoryType::fact, t0.addSecs(60), OrderedJson::object()}};
    // Both entries are visible to a1, as "system" entries are shared. The one dated 60 seconds
    // later takes the single place.
    const auto blank = rankMemoryMatches("a1", 1, dated, "  ", {});
    ASSERT_EQ(blank.size(), 1);
    EXPECT_EQ(blank[0].id, "new");

    // Terms are matched literally; each term counts once, repeats add again.
    EXPECT_EQ(scoreMemoryContent("I like c++ a lot", "c++", MemorySource::team, MemoryType::fact), 0.5);
    EXPECT_EQ(scoreMemoryContent("tea tea tea", "tea", MemorySource::team, MemoryType::fact), 1.0);
    // The query names the term twice, ignoring case, so one word in the content scores 1 + 1.
    // Three occurrences in the content, as above, still score 1.
    EXPECT_EQ(scoreMemoryContent("tea", "tea TEA", MemorySource::team, MemoryType::fact), 2.0);
    // With no matching term the score stays at zero: being personal or a boundary adds nothing by
    // itself.
    EXPECT_EQ(scoreMemoryContent("coffee", "tea", MemorySource::personal, MemoryType::boundary), 0.0);
}

} // namespace memory_tools_test
