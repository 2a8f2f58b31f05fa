/*
 * Checks the one-time migration that turns per-agent tool lists and permission flags into grants
 * per integration and capability. A run consults a stored completion flag, loads the agents,
 * combines their permissions, writes the grants and sets the flag; its return value is the number
 * of grants. The tests cover how agents are combined, the order of the grants, and when the flag
 * does or does not get set.
 */
#include "features/agents/services/tools/calculator_tool.h"
#include "features/permissions/services/agent_permissions_migrator.h"
#include "permissions_test_support.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace agent_permissions_migrator_test {

using namespace corvanell;
using namespace corvanell::test;
using Cap = ToolCapability;

namespace {

class PermissionsMigratorTest : public TempHomeTest {
protected:
    void SetUp() override { await(storage.initialize()); }

    // Builds a new migrator on each call over the same storage, so a later run can know of an
    // earlier one only through what was stored. The counter shows whether the agents were loaded
    // at all.
    int run() {
        AgentPermissionsMigrator migrator(store, registry, storage, [this]() -> QCoro::Task<QList<Agent>> {
            ++loads;
            co_return agents;
        });
        return await(migrator.runIfNeeded());
    }
    QStringList grants() {
        QStringList out;
        for (const auto &g : await(store.listGrants())) out << g.toString();
        return out;
    }
    // An empty optional means the flag was never written, which is different from a stored false.
    std::optional<bool> flag() const { return storage.getBool(QStringLiteral("path_20_migration_complete.v1")); }

    static Agent agent(const QString &id, QStringList tools, bool canSend = false, bool canModify = false,
                       QStringList approvals = {}) {
        Agent a = agentNamed(id, std::move(tools));
        a.permissions.canSendMessages = canSend;
        a.permissions.canModifyFiles = canModify;
        a.permissions.requireApprovalFor = std::move(approvals);
        return a;
    }

    // The order of these members matters: the JSON store refers to the storage and the repository
    // to the JSON store, so each must be constructed after the one it uses.
    LocalStorageService storage;
    JsonStore json{storage};
    LocalCapabilityGrantsRepository store{json};
    AgentToolRegistry registry{QList<ToolExecutorPtr>{
        std::make_shared<CalculatorTool>(),
        std::make_shared<NamedTool>("gmail_list_messages", Cap::read),
        std::make_shared<NamedTool>("gmail_create_draft", Cap::modify),
        std::make_shared<NamedTool>("gmail_send_draft", Cap::send, ToolPermission::sendMessages),
        std::make_shared<NamedTool>("outlook_list_messages", Cap::read),
        std::make_shared<NamedTool>("outlook_trash", Cap::modify, ToolPermission::modifyFiles),
    }};
    QList<Agent> agents;
    int loads = 0;
};

// Lists the five rows expected for one integration, in stored order. Delete and spend are fixed at
// off, since no registered tool has either capability.
QStringList gmail(const char *read, const char *modify, const char *send) {
    return {QStringLiteral("IntegrationCapabilityGrant(gmail, read, %1)").arg(read),
            QStringLiteral("IntegrationCapabilityGrant(gmail, modify, %1)").arg(modify),
            QStringLiteral("IntegrationCapabilityGrant(gmail, send, %1)").arg(send),
            QStringLiteral("IntegrationCapabilityGrant(gmail, delete, off)"),
            QStringLiteral("IntegrationCapabilityGrant(gmail, spend, off)")};
}

} // namespace

TEST_F(PermissionsMigratorTest, TheMostPermissiveAgentWinsAndApprovalListsNarrowForEveryone) {
    struct Case {
        const char *name;
        QList<Agent> agents;
        QStringList expected;
    };
    const QStringList gmailTools{"gmail_list_messages", "gmail_send_draft"};
    // In the first case one agent may send and the other may not, giving always. In the second,
    // the other agent's approval list lowers that to withApproval. In the third nobody may send,
    // so the list has nothing to narrow, and naming outlook_trash there creates no outlook rows.
    // In the last, unknown tool names add nothing, and read is always although the agent holds no
    // gmail read tool.
    const Case cases[] = {
        {"one agent may send", {agent("a", gmailTools, true), agent("b", gmailTools)}, gmail("always", "off", "always")},
        {"an approval list narrows always",
         {agent("a", gmailTools, true), agent("b", gmailTools, false, false, {"gmail_send_draft"})},
         gmail("always", "off", "withApproval")},
        {"an approval list leaves off alone",
         {agent("a", gmailTools), agent("b", gmailTools, false, false, {"gmail_send_draft", "outlook_trash"})},
         gmail("always", "off", "off")},
        {"modify flag", {agent("a", {"gmail_create_draft", "no_such_tool", "mcp_x_do"}, false, true)},
         gmail("always", "always", "off")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case keeps the completion flag of the case before from making the
        // run skip. It is declared first so that it outlives the storage that uses it.
        TempHome home;
        LocalStorageService freshStorage;
        await(freshStorage.initialize());
        JsonStore freshJson(freshStorage);
        LocalCapabilityGrantsRepository freshStore(freshJson);
        QList<Agent> list = c.agents;
        AgentPermissionsMigrator migrator(freshStore, registry, freshStorage,
                                          [list]() -> QCoro::Task<QList<Agent>> { co_return list; });
        // One integration gives five grants, because capabilities that are off are stored too.
        EXPECT_EQ(await(migrator.runIfNeeded()), 5);
        QStringList stored;
        for (const auto &g : await(freshStore.listGrants())) stored << g.toString();
        EXPECT_EQ(stored, c.expected);
        EXPECT_TRUE(migrator.isComplete());
    }
}

TEST_F(PermissionsMigratorTest, IntegrationsInFirstUseOrderAndCoreToolsGiveNothing) {
    // Agent "a" names an outlook tool before a gmail one, so the outlook rows come first. Two
    // integrations with five capabilities each make ten, and the core tools add none.
    agents = {agent("a", {"calculator", "outlook_list_messages", "gmail_list_messages"}),
              agent("b", {"calculator", "memory_recall", "propose_action"})};
    LogCapture logs;
    EXPECT_EQ(run(), 10);
    const QStringList stored = grants();
    ASSERT_EQ(stored.size(), 10);
    EXPECT_TRUE(stored[0].startsWith("IntegrationCapabilityGrant(outlook, read"));
    EXPECT_TRUE(stored[5].startsWith("IntegrationCapabilityGrant(gmail, read"));
    EXPECT_EQ(logs.lines(), QStringList{"[INFO] [Path20Migrator] migrated 10 grants from 2 agents"});
}

TEST_F(PermissionsMigratorTest, OnlyCoreToolsOrNoAgentsSetTheFlagOnceAndLaterRunsSkip) {
    agents = {agent("a", {"calculator", "current_time", "memory_remember", "propose_action"})};
    {
        LogCapture logs;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(logs.lines(), QStringList{"[INFO] [Path20Migrator] migrated 0 grants from 1 agents"});
    }
    EXPECT_EQ(flag(), true);
    // This agent would produce gmail grants, so an empty store afterwards proves that the second
    // run was skipped.
    agents = {agent("b", {"gmail_list_messages"}, true)};
    LogCapture logs;
    EXPECT_EQ(run(), 0);
    // Still one load: the flag is checked before the agents are read.
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(grants().isEmpty());
    EXPECT_EQ(logs.lines(), QStringList{QString::fromUtf8("[INFO] [Path20Migrator] skipped \u2014 already complete")});
}

TEST_F(PermissionsMigratorTest, NoAgentsMarksCompleteAndAFailedLoadLeavesTheFlagUnset) {
    {
        AgentPermissionsMigrator failing(store, registry, storage, []() -> QCoro::Task<QList<Agent>> {
            throw std::runtime_error("agents unreadable");
            // The co_return makes this lambda a coroutine, so the exception comes out when the
            // load is awaited inside the migrator.
            co_return QList<Agent>{};
        });
        EXPECT_THROW(await(failing.runIfNeeded()), std::runtime_error);
        // After a failed load the flag stays unwritten, so the next run tries again, as run() does
        // below.
        EXPECT_FALSE(flag().has_value());
    }
    LogCapture logs;
    // An empty agent list is a valid outcome, not a failure: nothing is granted, but the migration
    // counts as done.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(flag(), true);
    EXPECT_EQ(logs.lines(),
              QStringList{QString::fromUtf8("[INFO] [Path20Migrator] no agents \u2014 marking complete and exiting")});
}

} // namespace agent_permissions_migrator_test
