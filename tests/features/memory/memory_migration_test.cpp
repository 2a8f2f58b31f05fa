/*
 * Drives the service that copies local memories to the agents' identity facts, with a recording
 * subclass in place of the real fact writer. An entry owned by "system" goes to every agent given,
 * and another entry goes to its own agent only. The tests check the outcome, the counts, the log
 * lines and the order of the attempted writes, and some rebuild the AppState to show what a
 * restart remembers. The recorder exists only once its provider has been read, so a test must read
 * that provider before using `identity`. The last test covers backfilling chat turns, which
 * reports its own counts.
 */
#include "features/memory/services/memory_migration_service.h"

#include "features/agents/app_state.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace memory_migration_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The identity-facts service with its writes recorded; writes to the agents
// in `refuse` fail as the backend would.
class RecordingIdentity final : public IdentityMemoryService {
public:
    using IdentityMemoryService::IdentityMemoryService;
    // The write is recorded before the refusal is checked, so `writes` lists attempts, failed ones
    // included.
    QCoro::Task<AddFactResult> addFact(QString agentId, QString content) override {
        writes << agentId + ": " + content;
        if (refuse.contains(agentId)) co_return AddFactResult{QStringLiteral("index down"), false};
        co_return AddFactResult{std::nullopt, true};
    }
    QStringList writes;
    // Holds agent ids. It belongs to one recorder, so the recorder built after a restart refuses
    // nobody.
    QSet<QString> refuse;
};

Agent agent(const QString &id) {
    Agent a;
    a.id = id;
    a.name = id;
    return a;
}

MemoryEntry entry(const QString &id, const QString &agentId, const QString &content) {
    MemoryEntry e;
    e.id = id;
    e.agentId = agentId;
    e.content = content;
    return e;
}

class MemoryMigrationTest : public ::testing::Test {
protected:
    TempHome home;
    // Not owned: the container owns the recorder. It is null until the provider is first read and
    // dangles after `state.reset()`, until the new state's provider is read.
    RecordingIdentity *identity = nullptr;
    // Declared after `home` and `identity`, so both are ready when it is built, and it is
    // destroyed before them.
    std::unique_ptr<AppState> state = makeState();

    std::unique_ptr<AppState> makeState() {
        return std::make_unique<AppState>([this](Container &c) {
            c.overrideWith(identityMemoryServiceProvider, [this](Ref &ref) -> std::unique_ptr<IdentityMemoryService> {
                auto r = std::make_unique<RecordingIdentity>(ref.read(fastApiClientProvider));
                // The address is taken before ownership passes to the container with the return.
                identity = r.get();
                return r;
            });
        });
    }
    // Looks the service up on each call, so after a restart the tests reach the new state's
    // service and not one from the destroyed state.
    MemoryMigrationService &service() { return state->read(memoryMigrationServiceProvider); }
    MigrationResult run(QList<Agent> agents, QList<MemoryEntry> entries) {
        return await(service().runIfNeeded(std::move(agents), std::move(entries)));
    }
};

} // namespace

TEST_F(MemoryMigrationTest, DeferredWithoutAgentsThenCompletesOnce) {
    LogCapture logs;
    const QList<MemoryEntry> entries{entry("s1", "system", "Name is Sam"), entry("s2", "system", "Lives in Oslo")};
    // The two numbers are entries migrated and entries failed. Deferring counts neither and leaves
    // the flag unset, so a later run can still do the work.
    EXPECT_EQ(run({}, entries), (MigrationResult{MigrationOutcome::deferred, 0, 0}));
    EXPECT_TRUE(logs.contains("[INFO] [MemoryMigration] Deferring migration — no agents loaded yet."));
    EXPECT_FALSE(service().isComplete());
    // A deferred run need not have built the recorder; without this read the next line could
    // follow a null pointer.
    state->read(identityMemoryServiceProvider);
    EXPECT_TRUE(identity->writes.isEmpty());

    // Counts entries, not writes: two shared entries for three agents make six writes but a count
    // of 2.
    EXPECT_EQ(run({agent("a"), agent("b"), agent("c")}, entries), (MigrationResult{MigrationOutcome::completed, 2, 0}));
    // The order is fixed as well: one entry goes to all agents before the next entry starts.
    EXPECT_EQ(identity->writes, QStringList({"a: Name is Sam", "b: Name is Sam", "c: Name is Sam", "a: Lives in Oslo",
                                             "b: Lives in Oslo", "c: Lives in Oslo"}));
    EXPECT_TRUE(logs.contains("[INFO] [MemoryMigration] Migration complete: 2 rows written."));
    EXPECT_EQ(run({agent("a")}, entries), (MigrationResult{MigrationOutcome::alreadyDone, 0, 0}));

    // The flag is the device's: the next start finds it.
    state.reset();
    // The old state is destroyed first, so the new one can learn of the finished migration only
    // from what was stored in the home.
    state = makeState();
    EXPECT_TRUE(service().isComplete());
}

TEST_F(MemoryMigrationTest, OrphansCountAsMigrated) {
    LogCapture logs;
    state->read(identityMemoryServiceProvider);
    // An entry whose agent is gone can never be written. Counting it as migrated, with no write,
    // lets the run complete instead of retrying at each launch.
    EXPECT_EQ(run({agent("a")}, {entry("e1", "gone", "x")}), (MigrationResult{MigrationOutcome::completed, 1, 0}));
    EXPECT_TRUE(logs.contains("[WARN] [MemoryMigration] Skipping orphan memory e1 (agent gone no longer exists)."));
    EXPECT_TRUE(identity->writes.isEmpty());
}

TEST_F(MemoryMigrationTest, NoEntriesMarkComplete) {
    LogCapture logs;
    // No entries with an agent present completes at once, whereas no agents defers even when
    // entries are waiting.
    EXPECT_EQ(run({agent("a")}, {}), (MigrationResult{MigrationOutcome::completed, 0, 0}));
    EXPECT_TRUE(logs.contains("[INFO] [MemoryMigration] No local memories to migrate; marking complete."));
    EXPECT_TRUE(service().isComplete());
}

// A partial failure leaves the flag unset; the next run, even after a
// restart, writes only the pairs that failed, so no fact is written twice.
TEST_F(MemoryMigrationTest, PartialFailureRetriesOnlyWhatFailed) {
    state->read(identityMemoryServiceProvider);
    // Must follow the provider read above, which creates the recorder.
    identity->refuse = {"b"};
    LogCapture logs;
    const QList<Agent> agents{agent("a"), agent("b")};
    const QList<MemoryEntry> entries{entry("s1", "system", "Name is Sam"), entry("e2", "a", "Likes tea")};
    // s1 reaches a but not b, and one refused agent makes the whole entry count as failed. e2
    // succeeds, which gives 1 and 1.
    EXPECT_EQ(run(agents, entries), (MigrationResult{MigrationOutcome::partialFailure, 1, 1}));
    EXPECT_TRUE(logs.contains("[WARN] [MemoryMigration] Migration write failed for s1 → b: index down"));
    EXPECT_TRUE(logs.contains("[WARN] [MemoryMigration] Migration partial: 1 ok, 1 failed. Will retry next launch."));
    EXPECT_FALSE(service().isComplete());
    // The refusal does not stop the run: e2 is still written after b fails.
    EXPECT_EQ(identity->writes, QStringList({"a: Name is Sam", "b: Name is Sam", "a: Likes tea"}));

    state.reset();
    state = makeState();
    state->read(identityMemoryServiceProvider);
    // Both entries count as migrated although only one pair is written now, because the pairs
    // stored earlier count as done.
    EXPECT_EQ(run(agents, entries), (MigrationResult{MigrationOutcome::completed, 2, 0}));
    EXPECT_EQ(identity->writes, QStringList({"b: Name is Sam"}));
    EXPECT_TRUE(service().isComplete());
}

// Two runs asked for together: the second waits for the first and then
// finds the migration done; every fact is written once.
TEST_F(MemoryMigrationTest, OverlappingRunsWriteOnce) {
    state->read(identityMemoryServiceProvider);
    // QCoro tasks start when called, so both runs are under way before either is awaited.
    auto first = service().runIfNeeded({agent("a")}, {entry("s1", "system", "Name is Sam")});
    auto second = service().runIfNeeded({agent("a")}, {entry("s1", "system", "Name is Sam")});
    EXPECT_EQ(await(std::move(first)).outcome, MigrationOutcome::completed);
    EXPECT_EQ(await(std::move(second)).outcome, MigrationOutcome::alreadyDone);
    EXPECT_EQ(identity->writes, QStringList({"a: Name is Sam"}));
}

TEST_F(MemoryMigrationTest, BackfillSkipsWhatIsNotAChatTurn) {
    LogCapture logs;
    auto message = [](MessageRole role, const QString &content, MessageType type = MessageType::text, bool typing = false) {
        Message m;
        m.id = QUuid::createUuid().toString();
        m.role = role;
        m.content = content;
        m.type = type;
        m.isTyping = typing;
        m.timestamp = QDateTime::currentDateTime();
        return m;
    };
    // Signed out: the index queues the long turns, which count as failed.
    const BackfillResult r = await(service().backfillTurns(
        "a1", {message(MessageRole::agent, "typing along", MessageType::text, true),
               message(MessageRole::agent, "delegated work", MessageType::delegation),
               message(MessageRole::user, "hello"), message(MessageRole::user, "Please plan the launch week"),
               message(MessageRole::agent, "Here is the launch plan for you")}));
    // The fields are submitted, skipped, failed and total. The typing message, the delegation and
    // "hello" are skipped, the two longer turns fail, and 0 + 3 + 2 makes the total of 5.
    EXPECT_EQ(r, (BackfillResult{0, 3, 2, 5}));
    EXPECT_TRUE(logs.contains(
        "[INFO] [MemoryMigration] Backfill complete for a1: submitted=0, skipped=3, failed=2, total=5."));
}

} // namespace memory_migration_test
