/*
 * Checks which stored chat messages become turns for the user model refresh, and what the refresh
 * answers when it has nothing to send. The fixture opens a chat database and a JSON store in a
 * temporary home, with the clock replaced. A test first saves its agents, then adds messages to
 * their sessions, and collectRefreshTurns reads them back through the same container. Storage has
 * to be initialized and the database opened before the helpers use them.
 */
#include "core/di/container.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/memory/services/user_model_refresh.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace user_model_refresh_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Base of all message times. It is in UTC, which is why the expected timestamp texts end in Z.
const QDateTime kStart(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);

// The app's agent list and chat store over a temporary home.
class UserModelRefreshTest : public TempHomeTest {
protected:
    void SetUp() override {
        // Set before the first read from the container, so that services asking for a clock while
        // they are created get the manual one.
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<ManualClock>(kStart);
        });
        await(container.read(localStorageProvider).initialize());
        await(container.read(chatDatabaseProvider).open());
    }
    void TearDown() override { container.dispose(); }
    void setAgents(const QList<Agent> &agents) {
        await(container.read(jsonStoreProvider).saveList(MockAgentRepository::kStorageKey, agents, &Agent::toJson));
        // The agents are saved before the list is read here, and the spin waits until its state
        // carries a value. A fatal failure leaves only this helper; the calling test goes on.
        auto &list = container.read(agentListProvider);
        ASSERT_TRUE(spinUntil([&] { return list.state().hasValue(); }));
    }
    void add(const QString &agentId, MessageRole role, const QString &content, int minute, bool typing = false) {
        const QString sessionId = await(container.read(chatRepositoryProvider).getOrCreateSession(agentId)).id;
        Message m;
        // The counter runs across all agents, so ids stay unique: the first two messages of the
        // long test are a-1 and b-2.
        m.id = QStringLiteral("%1-%2").arg(agentId).arg(++m_next);
        m.role = role;
        m.content = content;
        if (role == MessageRole::agent) m.agentId = agentId;
        m.timestamp = kStart.addSecs(60 * minute);
        m.isTyping = typing;
        await(container.read(chatDatabaseProvider).appendMessage(sessionId, m));
    }
    Container container;
    int m_next = 0;
};

} // namespace

TEST_F(UserModelRefreshTest, TheThirtyNewestEligibleTurnsOfEveryAgentGoNewestFirst) {
    const QDateTime created(QDate(2026, 1, 1), QTime(9, 0));
    setAgents({Agent("a", "Ada", created), Agent("b", "Bo", created), Agent("c", "Cy", created)});
    // 45 eligible turns, the agents' minutes interleaved: agent a has minutes
    // 0, 3, 6 ..., b 1, 4, 7 ..., c 2, 5, 8 ...; users and agents alternate.
    const QStringList ids{"a", "b", "c"};
    for (int minute = 0; minute < 45; ++minute) {
        const QString id = ids[minute % 3];
        // Three neighbouring minutes share a role, one for each agent: 0 to 2 are user turns, 3 to
        // 5 agent turns. For minute 44 the division gives 14, which is even, so the newest turn is
        // a user turn.
        const bool user = (minute / 3) % 2 == 0;
        add(id, user ? MessageRole::user : MessageRole::agent,
            minute == 44 ? QStringLiteral("  kept as typed  ") : QStringLiteral("turn %1").arg(minute), minute);
    }
    // Newer than all of them, and none of them sent: a typing placeholder, a
    // blank message, a system line.
    add("a", MessageRole::agent, "thinking", 100, true);
    add("b", MessageRole::user, "   \n ", 101);
    add("c", MessageRole::system, "Agent c joined", 102);

    const QList<RefreshTurn> turns = await(collectRefreshTurns(container));
    ASSERT_EQ(turns.size(), 30);
    // Minutes 44 down to 15.
    for (int i = 0; i < 30; ++i) {
        const int minute = 44 - i;
        const RefreshTurn &t = turns[i];
        EXPECT_EQ(t.timestamp, kStart.addSecs(60 * minute).toString(Qt::ISODateWithMs)) << i;
        // The name belongs to the agent whose chat holds the turn, on user turns too. Minute 43
        // leaves remainder 1, hence Bo.
        EXPECT_EQ(t.agentName, std::optional<QString>(QStringList{"Ada", "Bo", "Cy"}[minute % 3])) << i;
        EXPECT_EQ(t.role, (minute / 3) % 2 == 0 ? "user" : "agent") << i;
        if (minute != 44) { EXPECT_EQ(t.content, QStringLiteral("turn %1").arg(minute)) << i; }
    }
    EXPECT_EQ(turns[0].content, "  kept as typed  ");
    EXPECT_TRUE(turns[0].timestamp.endsWith("Z")) << turns[0].timestamp.toStdString();
}

TEST_F(UserModelRefreshTest, WithoutAgentsNothingIsSentAndAnUnreachableBackendAnswersAtOnce) {
    setAgents({});
    EXPECT_TRUE(await(collectRefreshTurns(container)).isEmpty());
    // Nobody is signed in: the backend is not reachable, and the refresh says so.
    const UserModelRefreshResult result = await(refreshUserModel(container));
    EXPECT_FALSE(result.outcome.updated);
    EXPECT_EQ(result.outcome.reason, std::optional<QString>("Backend not reachable."));
    EXPECT_EQ(result.turnsSent, 0);
}

} // namespace user_model_refresh_test
