/*
 * Runs the chat repository over a real preferences file and a real chat database, both in a
 * temporary home. The fixture opens the two stores before a test builds a repository on them, and
 * a second repository over the same stores stands for a restart. Sessions live as one JSON array
 * under a single preferences key while messages go to the database, so the tests check both what
 * the repository returns and the raw JSON it leaves behind. Time comes from a manual clock, which
 * makes every stored date predictable.
 */
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "features/chat/repositories/chat_repository.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QJsonDocument>

namespace chat_repository_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The repository over a real preferences file and a real chat database.
struct ChatRepositoryTest : TempHomeTest {
    LocalStorageService storage;
    // Holds a reference to storage, so it has to be declared after it.
    JsonStore store{storage};
    ChatDatabase database;
    // Later than the fixed timestamp in message(), so a lastMessageAt taken from the clock can be
    // told from one copied out of the message.
    ManualClock clock{QDateTime::fromMSecsSinceEpoch(1'800'000'000'000)};
    std::unique_ptr<MockChatRepository> repo;

    void SetUp() override {
        await(storage.initialize());
        await(database.open());
    }
    void TearDown() override { database.closeNow(); }
    // The new repository is built before the assignment destroys the old one. A reference from an
    // earlier open() dangles afterwards, so tests carry on with the newly returned one.
    MockChatRepository &open() {
        repo = std::make_unique<MockChatRepository>(store, database, clock);
        return *repo;
    }
    void storeRaw(const QByteArray &json) { await(storage.setString(MockChatRepository::kStorageKey, json)); }
    // A missing key counts as "[]", and text that does not parse also gives an empty array.
    QJsonArray stored() const {
        return QJsonDocument::fromJson(storage.getString(MockChatRepository::kStorageKey).value_or("[]").toUtf8())
            .array();
    }
    static Message message(const char *id, const char *content, bool typing = false) {
        Message m;
        m.id = id;
        m.content = content;
        m.role = MessageRole::agent;
        m.agentId = "a1";
        m.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        m.isTyping = typing;
        return m;
    }
};

TEST_F(ChatRepositoryTest, CreatesOneSessionPerAgentAndKeepsItAcrossRestarts) {
    auto &repo = open();
    const ChatSession created = await(repo.getOrCreateSession("a1"));
    EXPECT_EQ(created.agentId, "a1");
    EXPECT_EQ(created.participantAgentIds, QStringList{"a1"});
    EXPECT_EQ(created.createdAt, clock.now());
    EXPECT_FALSE(created.lastMessageAt);
    EXPECT_EQ(await(repo.getOrCreateSession("a1")).id, created.id);

    // Only the copied session in created is used from here on, since this call destroys the first
    // repository.
    auto &again = open();
    EXPECT_EQ(await(again.getOrCreateSession("a1")).id, created.id);
    EXPECT_EQ(await(again.agentIdForSession(created.id)), std::optional<QString>("a1"));
    EXPECT_EQ(await(again.agentIdForSession("nope")), std::nullopt);
}

TEST_F(ChatRepositoryTest, ReadsStoredRecordsLenientlyAndWritesThemBackInOneForm) {
    // Two usable records, s1 with an ISO date and s2 with milliseconds, then one with a numeric id
    // and one with a numeric participant.
    storeRaw(R"([{"id":"s1","agentId":"a1","createdAt":"2026-12-01T10:00:00.000Z","lastMessageAt":null},
                 {"id":"s2","agentId":"a1","participantAgentIds":["a1","a2"],"createdAt":1},
                 {"id":7,"agentId":"a3","createdAt":1},
                 {"id":"s4","agentId":"a4","participantAgentIds":[1],"createdAt":1}])");
    auto &repo = open();
    // The first stored session of the agent wins; a missing participant list is empty.
    const ChatSession s = await(repo.getOrCreateSession("a1"));
    EXPECT_EQ(s.id, "s1");
    EXPECT_TRUE(s.participantAgentIds.isEmpty());
    // With an empty stored list, participants() falls back to the session's own agent.
    EXPECT_EQ(s.participants(), QStringList{"a1"});
    EXPECT_EQ(s.createdAt.toMSecsSinceEpoch(), QDateTime::fromString("2026-12-01T10:00:00.000Z", Qt::ISODateWithMs)
                                                   .toMSecsSinceEpoch());

    // A change rewrites the list without the malformed records, dates in milliseconds.
    await(repo.addMessage("s1", message("m1", "hello")));
    const QJsonArray list = stored();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject().value("createdAt").toInteger(), s.createdAt.toMSecsSinceEpoch());
    // The activity time is the clock's 1,800,000,000,000, not the message's 1,700,000,000,000.
    EXPECT_EQ(list[0].toObject().value("lastMessageAt").toInteger(), clock.nowMs());
    // Compared as text because parsing would hide the key order. The untouched s2 also gains an
    // explicit null for its missing lastMessageAt.
    EXPECT_TRUE(storage.getString(MockChatRepository::kStorageKey)
                    ->contains(R"({"id":"s2","agentId":"a1","participantAgentIds":["a1","a2"],"createdAt":1,)"
                               R"("lastMessageAt":null})"));
}

TEST_F(ChatRepositoryTest, StoresMessagesButNeverTypingPlaceholders) {
    auto &repo = open();
    const ChatSession s = await(repo.getOrCreateSession("a1"));
    await(repo.addMessage(s.id, message("m1", "", true)));
    EXPECT_TRUE(await(repo.getMessages(s.id)).isEmpty());
    // The key must be present: a missing one would read as undefined, which does not equal null.
    EXPECT_EQ(stored()[0].toObject().value("lastMessageAt"), QJsonValue::Null);

    // The placeholder left nothing under m1, so the finished reply can use the same id.
    await(repo.addMessage(s.id, message("m1", "the reply")));
    // An unknown session is no error. The search below spans all sessions, so it would find the
    // message if it had been kept anywhere.
    await(repo.addMessage("unknown-session", message("m2", "dropped")));
    const auto messages = await(repo.getMessages(s.id));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].content, "the reply");
    EXPECT_EQ(await(repo.searchMessages("reply")).size(), 1);
    EXPECT_TRUE(await(repo.searchMessages("dropped")).isEmpty());
}


// A start right after messages whose stores nobody awaited (the app closing
// mid-turn) finds the newest session list, the last activity of the last
// message, and every message.
TEST_F(ChatRepositoryTest, ARestartRightAfterAMessageFindsTheNewestSessionList) {
    // A separate file, because this test destroys its preferences service halfway while the
    // fixture's own stays open.
    const QString path = home.path() + "/restart-preferences.db";
    auto prefs = std::make_unique<LocalStorageService>(path);
    await(prefs->initialize());
    auto json = std::make_unique<JsonStore>(*prefs);
    auto first = std::make_unique<MockChatRepository>(*json, database, clock);
    const ChatSession s = await(first->getOrCreateSession("a1"));
    const ChatSession other = await(first->getOrCreateSession("a2"));
    std::vector<QCoro::Task<>> stores;
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::minutes(1));
        stores.push_back(first->addMessage(s.id, message((QByteArray("m") + QByteArray::number(i)).constData(), "hello")));
    }
    const QDateTime last = clock.now();
    // One more minute, so that a time taken at shutdown (start plus 6) would differ from the last
    // message's (start plus 5).
    clock.advance(std::chrono::minutes(1));
    // Users go before what they refer to: repository, JSON store, then preferences.
    first.reset();
    json.reset();
    prefs.reset();

    LocalStorageService reopened(path);
    await(reopened.initialize());
    JsonStore reopenedJson(reopened);
    MockChatRepository again(reopenedJson, database, clock);
    const ChatSession found = await(again.getOrCreateSession("a1"));
    EXPECT_EQ(found.id, s.id);
    ASSERT_TRUE(found.lastMessageAt);
    EXPECT_EQ(found.lastMessageAt->toMSecsSinceEpoch(), last.toMSecsSinceEpoch());
    EXPECT_EQ(await(again.getOrCreateSession("a2")).id, other.id);
    // The session list was checked before this point on purpose. The message count is only settled
    // once all five stores have completed.
    for (auto &stored : stores) await(std::move(stored));
    EXPECT_EQ(await(again.getMessages(s.id)).size(), 5);
}

} // namespace

} // namespace chat_repository_test
