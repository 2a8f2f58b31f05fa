/*
 * Checks the pass that gives each agent the tools its role template lists and it lacks, leaving
 * out those the user switched off. Agents are written to storage, a new repository reads them, the
 * pass loads and saves through that repository's access functions, and the tests read the result
 * back the same way. The number returned counts changed agents.
 */
#include "features/agents/models/agent_role_template.h"
#include "features/agents/services/agent_tool_reconciliation_migrator.h"
#include "features/permissions/permissions_test_support.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace tool_reconciliation_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Agents in a real preferences file, read and saved through the repository.
class ToolReconciliationTest : public TempHomeTest {
protected:
    void SetUp() override { await(storage.initialize()); }
    // Returns void because a failed ASSERT leaves the function with a bare return. It ends only
    // this helper, not the test that called it.
    void store(const QList<Agent> &agents) {
        OrderedJson list = OrderedJson::array();
        for (const auto &a : agents) list.push_back(a.toJson());
        ASSERT_TRUE(await(storage.setString(MockAgentRepository::kStorageKey, toCompactText(list))));
        // The repository reads the stored list once; a new one sees this list.
        repository = std::make_shared<MockAgentRepository>(json);
    }
    QList<Agent> stored() { return await(agentAccessOf(repository).getAgents()); }
    int reconcile() { return await(AgentToolReconciliationMigrator(agentAccessOf(repository)).reconcile()); }

    // An empty role means an agent that was not made from a template.
    static Agent ofRole(const QString &id, std::optional<QString> role, QStringList enabled, QStringList disabled = {}) {
        Agent a = agentNamed(id, std::move(enabled));
        a.roleTemplateId = std::move(role);
        a.disabledTools = std::move(disabled);
        return a;
    }

    // Order matters: the JSON store refers to the storage and the repository is built on the JSON
    // store.
    LocalStorageService storage;
    JsonStore json{storage};
    std::shared_ptr<AgentRepository> repository = std::make_shared<MockAgentRepository>(json);
};

} // namespace

TEST_F(ToolReconciliationTest, AddsTheRolesMissingToolsExceptThoseTheUserSwitchedOff) {
    const AgentRoleTemplate role = *findAgentRoleTemplate(kPersonalAssistantRoleId);
    // Two tools are taken out below and one must remain, hence at least three.
    ASSERT_GE(role.enabledTools.size(), 3);
    QStringList most = role.enabledTools;
    // After the first removal index 1 is the template's third tool. From A, B, C, D this switches
    // off B, leaves C missing and keeps A, D.
    const QString switchedOff = most.takeAt(1);
    const QString missing = most.takeAt(1);
    // Only a1 needs a change: a2 has no role, a3 has a role without a template, and a4 already has
    // everything.
    store({ofRole("a1", role.id, most + QStringList{"my_extra"}, {switchedOff}),
           ofRole("a2", std::nullopt, {"calculator"}), ofRole("a3", QStringLiteral("custom.123"), {}),
           ofRole("a4", role.id, role.enabledTools)});
    LogCapture logs;
    EXPECT_EQ(reconcile(), 1);
    const QList<Agent> agents = stored();
    ASSERT_EQ(agents.size(), 4);
    // The added tool goes to the end, behind the user's own extra, and the existing order is kept.
    EXPECT_EQ(agents[0].enabledTools, (most + QStringList{"my_extra", missing}));
    EXPECT_EQ(agents[0].disabledTools, QStringList{switchedOff});
    EXPECT_EQ(agents[1].enabledTools, QStringList{"calculator"});
    EXPECT_TRUE(agents[2].enabledTools.isEmpty());
    EXPECT_EQ(logs.lines(), (QStringList{
                                QStringLiteral("[INFO] [AgentToolReconciler] agent a1 (role=%1): added 1 tool (%2)")
                                    .arg(role.id, missing),
                                "[INFO] [AgentToolReconciler] reconciled 1 of 4 agents"}));
    // A second run finds nothing.
    LogCapture again;
    // Running again is harmless, and a pass without changes logs nothing, not even the summary.
    EXPECT_EQ(reconcile(), 0);
    EXPECT_TRUE(again.lines().isEmpty());
}

TEST_F(ToolReconciliationTest, SeveralAgentsChangedAndNoAgentsAtAll) {
    EXPECT_EQ(reconcile(), 0);
    const AgentRoleTemplate role = *findAgentRoleTemplate(kPersonalAssistantRoleId);
    store({ofRole("a1", role.id, {}), ofRole("a2", role.id, {role.enabledTools.first()}), ofRole("a3", role.id, role.enabledTools)});
    LogCapture logs;
    EXPECT_EQ(reconcile(), 2);
    EXPECT_TRUE(logs.lines().contains("[INFO] [AgentToolReconciler] reconciled 2 of 3 agents"));
    // The first agent started with no tools, so its line counts the whole template.
    EXPECT_TRUE(logs.lines().first().contains(QStringLiteral("added %1 tools (").arg(role.enabledTools.size())));
    // Missing tools are appended in template order, so a2, which began with the first one, ends up
    // with exactly the template's list.
    for (const auto &agent : stored()) EXPECT_EQ(agent.enabledTools, role.enabledTools);
}

TEST_F(ToolReconciliationTest, AFailingSaveEndsThePassAndKeepsEarlierSaves) {
    const AgentRoleTemplate role = *findAgentRoleTemplate(kPersonalAssistantRoleId);
    store({ofRole("a1", role.id, {}), ofRole("a2", role.id, {})});
    AgentAccess access = agentAccessOf(repository);
    int saves = 0;
    // Only saving is wrapped; reading goes straight to the repository.
    AgentAccess flaky{access.getAgents, [&, save = access.updateAgent](Agent agent) -> QCoro::Task<> {
                          // The first save passes through and the second throws before anything is
                          // written.
                          if (++saves == 2) throw std::runtime_error("disk full");
                          co_await save(std::move(agent));
                      }};
    EXPECT_THROW(await(AgentToolReconciliationMigrator(flaky).reconcile()), std::runtime_error);
    const QList<Agent> agents = stored();
    // Each agent is saved by itself and nothing is rolled back, so a1 keeps its new tools.
    EXPECT_EQ(agents[0].enabledTools, role.enabledTools);
    EXPECT_TRUE(agents[1].enabledTools.isEmpty());
    // The repository refuses an agent it does not hold.
    EXPECT_THROW(await(access.updateAgent(agentNamed("ghost"))), std::runtime_error);
}

} // namespace tool_reconciliation_test
