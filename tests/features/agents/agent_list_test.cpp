/*
 * Drives the agent list from creation to storage: a change goes through the list notifier into the
 * repository, and the tests read it back from the repository or the raw stored text and compare it
 * with the notifier's state and the audit log. The fixture owns one AppState per test, so the
 * notifier, repository and audit log it hands out share one container and one clock. Audit checks
 * rest on a count of older entries, which has to be taken before the change under test. Later
 * tests drive the local repository and the tool migrator directly.
 */
#include "features/agents/services/agent_access.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"
#include "features/agents/services/agent_role_template_lookup.h"
#include "features/agents/services/agent_tool_reconciliation_migrator.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/workspace/services/audit_log_service.h"

#include "app_state.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace agent_list_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// gtest builds a new fixture object for each test, and the base class is constructed before the
// members, so whatever TempHomeTest sets up in its constructor is in place before AppState is
// built.
class AgentListTest : public TempHomeTest {
protected:
    AgentListNotifier &list() { return state.read(agentListProvider); }
    AgentRepository &repository() { return state.read(agentRepositoryProvider); }
    // The audit entries written since the test began (the seeds excluded).
    QList<AuditLogEntry> newEntries() {
        // The log lists the newest entry first, so the older ones sit at the tail and cutting
        // `seeded` items off the end leaves the new ones. With 3 seeds and one create, 4 entries
        // shrink to 1, and index 0 is the create. The resize works on a local copy.
        auto entries = state.read(auditLogServiceProvider).entries();
        entries.resize(entries.size() - seeded);
        return entries;
    }
    // Reads through the repository, not the notifier's state, so a check sees what was really
    // handed on. The optional is dereferenced at once, so the id must belong to an existing agent.
    Agent stored(const QString &id) { return *await(repository().getAgent(id)); }
    // Creates the agent and then moves the baseline past its own agent.create entry: from 3 seeds
    // the count goes to 4, so newEntries() is empty when the test body starts.
    Agent makeAda() {
        Agent a = await(list().createAgent("Ada", "Research lead", QString("researcher")));
        seeded = state.read(auditLogServiceProvider).entries().size();  // from here on
        return a;
    }

    AppState state;
    // How many of the oldest audit entries to leave out. 3 fits the log of a new AppState;
    // makeAda() replaces it.
    qsizetype seeded = 3;
};

} // namespace

TEST_F(AgentListTest, CreateAgentTakesItsRoleTemplate) {
    // The test clock moves only when it is advanced, so a time taken before the create can be
    // compared for equality with createdAt.
    const QDateTime now = state.clock->now();
    const Agent a = await(list().createAgent());
    EXPECT_EQ(a.name, "New Agent");
    EXPECT_EQ(a.role, "");
    EXPECT_EQ(a.roleTemplateId, "personal_assistant");
    const auto pa = *findAgentRoleTemplate(QString("personal_assistant"));
    // No role was passed, so the tools and boundaries have to match those of the fallback
    // template.
    EXPECT_EQ(a.enabledTools, pa.enabledTools);
    EXPECT_EQ(a.boundaries, pa.suggestedBoundaries);
    EXPECT_EQ(a.colorSeed, colorSeedFromName("New Agent"));
    EXPECT_EQ(a.creatorId, "user-demo-owner");
    EXPECT_EQ(a.workspaceId, "ws-demo");
    EXPECT_EQ(a.createdAt, now);
    EXPECT_EQ(a.modelId, "claude-sonnet-4-6");
    EXPECT_EQ(a.status, AgentStatus::idle);
    // Each operand is an optional tested for presence, not for its value, so a cost limit set to
    // zero would fail here too.
    EXPECT_FALSE(a.teamId || a.costLimitUsd || a.personaId || a.sourceTemplateId || a.canvasZ);
    EXPECT_FALSE(QUuid::fromString(a.id).isNull());

    // The list shows it at once, and the audit log names it.
    ASSERT_TRUE(list().state().value());
    EXPECT_EQ(*list().state().value(), QList<Agent>{a});
    const auto entries = newEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].action, "agent.create");
    EXPECT_EQ(entries[0].target, "New Agent");

    // An unknown role falls back to the personal assistant; a custom role is found.
    EXPECT_EQ(await(list().createAgent("B", "", QString("no_such_role"))).roleTemplateId, "personal_assistant");
    AgentRoleTemplate draft;
    draft.id = "pending";
    draft.displayName = "Poet";
    draft.description = "Writes verse";
    draft.enabledTools = {"memory_recall"};
    draft.suggestedBoundaries = {"Rhyme"};
    // The agent below is created with the id createRole returns, not with the draft's "pending".
    const auto poet = await(state.read(customAgentRoleListProvider).createRole(draft));
    const Agent c = await(list().createAgent("C", "", poet.id));
    EXPECT_EQ(c.roleTemplateId, poet.id);
    EXPECT_EQ(c.enabledTools, QStringList{"memory_recall"});
    EXPECT_EQ(c.boundaries, QStringList{"Rhyme"});
}

// Runs the rows in order against one agent, so a row may build on what an earlier one left: "no
// monthly cap" clears the cap set just before it, and "skill removed" needs the installed skill. A
// row with an action expects exactly one new entry at the front of the log; a row without one
// expects the log to stay as it was.
TEST_F(AgentListTest, SettersStoreTheChangeAndWriteTheirAuditEntries) {
    const Agent ada = makeAda();
    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> run;
        std::function<void(const Agent &)> check;
        QString action;  // empty: no entry
        QString target;
        AuditSeverity severity = AuditSeverity::info;
    };
    const QString id = ada.id;
    auto &l = list();
    // The audit text rounds a cap to whole dollars while the agent keeps the exact value: 25.4
    // reads as $25 and 2.6 as $3. Setting a value that is already there still writes an entry, as
    // the second persona row shows.
    const Case cases[] = {
        {"monthly cap", [&] { return l.setCostLimit(id, 25.4); },
         [](const Agent &a) { EXPECT_EQ(a.costLimitUsd, 25.4); }, "agent.cost_limit", "Ada → $25/mo"},
        {"no monthly cap", [&] { return l.setCostLimit(id, std::nullopt); },
         [](const Agent &a) { EXPECT_FALSE(a.costLimitUsd); }, "agent.cost_limit", "Ada → no cap"},
        {"daily cap", [&] { return l.setDailyCostLimit(id, 2.6); },
         [](const Agent &a) { EXPECT_EQ(a.dailyCostLimitUsd, 2.6); }, "agent.daily_cost_limit", "Ada → $3/day"},
        {"no daily cap", [&] { return l.setDailyCostLimit(id, std::nullopt); },
         [](const Agent &a) { EXPECT_FALSE(a.dailyCostLimitUsd); }, "agent.daily_cost_limit", "Ada → no daily cap"},
        {"persona", [&] { return l.setPersona(id, "__none__"); },
         [](const Agent &a) { EXPECT_EQ(a.personaId, "__none__"); }, "agent.persona", "Ada → __none__"},
        {"same persona again", [&] { return l.setPersona(id, "__none__"); },
         [](const Agent &a) { EXPECT_EQ(a.personaId, "__none__"); }, "agent.persona", "Ada → __none__"},
        {"photo", [&] { return l.setAvatarBytes(id, QString("iVBOR")); },
         [](const Agent &a) { EXPECT_EQ(a.avatarBytes, "iVBOR"); }, "agent.avatar", "Ada → set custom photo"},
        {"photo cleared", [&] { return l.setAvatarBytes(id, std::nullopt); },
         [](const Agent &a) { EXPECT_FALSE(a.avatarBytes); }, "agent.avatar", "Ada → cleared"},
        {"permissions", [&] { return l.setPermissions(id, AgentPermissions{true, false, false, false, {}}); },
         [](const Agent &a) { EXPECT_TRUE(a.permissions.canSendMessages); }, "agent.permissions", "Ada",
         AuditSeverity::warn},
        {"role template", [&] { return l.assignRoleTemplate(id, "developer"); },
         [](const Agent &a) {
             EXPECT_EQ(a.roleTemplateId, "developer");
             // The tools are replaced outright by those of the new role, so the researcher's do
             // not linger.
             EXPECT_EQ(a.enabledTools, findAgentRoleTemplate(QString("developer"))->enabledTools);
             // The boundaries stay those of the first role.
             EXPECT_EQ(a.boundaries, findAgentRoleTemplate(QString("researcher"))->suggestedBoundaries);
         },
         "agent.role_template", "Ada → Developer"},
        {"unknown role template", [&] { return l.assignRoleTemplate(id, "astronaut"); },
         [](const Agent &a) { EXPECT_EQ(a.roleTemplateId, "developer"); }, {}, {}},
        {"team", [&] { return l.setTeam(id, QString("t1")); }, [](const Agent &a) { EXPECT_EQ(a.teamId, "t1"); }, {},
         {}},
        {"no team", [&] { return l.setTeam(id, std::nullopt); }, [](const Agent &a) { EXPECT_FALSE(a.teamId); }, {},
         {}},
        {"manager", [&] { return l.setReportsTo(id, QString("boss")); },
         [](const Agent &a) { EXPECT_EQ(a.reportsTo, "boss"); }, {}, {}},
        {"model", [&] { return l.setModel(id, "gpt-4.1"); }, [](const Agent &a) { EXPECT_EQ(a.modelId, "gpt-4.1"); },
         {}, {}},
        {"voice", [&] { return l.setVoiceOverride(id, "v", "en-GB", 1.5, 0.5); },
         [](const Agent &a) {
             EXPECT_EQ(a.ttsVoiceName, "v");
             // The last argument is the rate. It differs from the 1.5 before it, so mixing up the
             // two numbers would show here.
             EXPECT_EQ(a.ttsRate, 0.5);
         },
         {}, {}},
        {"voice cleared", [&] { return l.clearVoiceOverride(id); },
         [](const Agent &a) { EXPECT_FALSE(a.ttsVoiceName || a.ttsLocale || a.ttsPitch || a.ttsRate); }, {}, {}},
        {"skill installed twice",
         [&]() -> QCoro::Task<> {
             // This lambda is itself a coroutine, so its captures live in the closure and not in
             // the coroutine frame. The closure sits in `cases` and therefore outlives the await.
             // Installing the same skill twice must leave one list item.
             co_await l.setSkillInstalled(id, "s1", true);
             co_await l.setSkillInstalled(id, "s1", true);
         },
         [](const Agent &a) { EXPECT_EQ(a.installedSkills, QStringList{"s1"}); }, {}, {}},
        {"skill removed", [&] { return l.setSkillInstalled(id, "s1", false); },
         [](const Agent &a) { EXPECT_TRUE(a.installedSkills.isEmpty()); }, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the row runs, so each row answers for its own entry only: with 2 entries
        // so far, an audited row must leave 3.
        const auto before = newEntries().size();
        await(c.run());
        c.check(stored(id));
        const auto entries = newEntries();
        if (c.action.isEmpty()) {
            EXPECT_EQ(entries.size(), before);
            continue;
        }
        // An ASSERT, because entries[0] below would be out of range if the list were empty. A
        // failure here also ends the remaining rows.
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries[0].action, c.action);
        EXPECT_EQ(entries[0].target, c.target);
        EXPECT_EQ(entries[0].severity, c.severity);
    }
}

TEST_F(AgentListTest, ListEditsOfToolsRulesAndCanvas) {
    const Agent ada = makeAda();
    const QString id = ada.id;
    // Taken from the front so that its return at the back is visible as a move.
    const QString tool = ada.enabledTools.front();

    // Switching a tool off moves it to disabledTools instead of just dropping it. That record lets
    // the migrator tell a tool the user turned off from one the role gained later.
    await(list().toggleTool(id, tool));
    EXPECT_FALSE(stored(id).enabledTools.contains(tool));
    EXPECT_EQ(stored(id).disabledTools, QStringList{tool});
    await(list().toggleTool(id, tool));
    EXPECT_EQ(stored(id).enabledTools.back(), tool);  // back at the end
    EXPECT_TRUE(stored(id).disabledTools.isEmpty());

    // The first field acts as the key. The third add removes the old rule for "b" and appends the
    // new one, so the order goes from b, c to c, b, and the last flag is now true.
    await(list().addDelegationRule(id, {"b", {"research"}, false}));
    await(list().addDelegationRule(id, {"c", {}, false}));
    await(list().addDelegationRule(id, {"b", {}, true}));
    EXPECT_EQ(stored(id).delegationRules, (QList<DelegationRule>{{"c", {}, false}, {"b", {}, true}}));
    // The whole agent is kept for comparison, so a removal that matches nothing may not alter
    // other fields either.
    const Agent beforeRemoval = stored(id);
    await(list().removeDelegationRule(id, "nobody"));
    EXPECT_EQ(stored(id), beforeRemoval);
    await(list().removeDelegationRule(id, "c"));
    EXPECT_EQ(stored(id).delegationRules, (QList<DelegationRule>{{"b", {}, true}}));

    await(list().setCanvasPosition(id, 10, 20));
    // canvasZ takes the clock's milliseconds at the time of the move, so the agent moved last gets
    // the highest value. Advancing the clock by 5 ms makes the next value exactly 5 larger.
    const qint64 first = *stored(id).canvasZ;
    EXPECT_EQ(first, state.clock->nowMs());
    state.clock->advance(std::chrono::milliseconds(5));
    await(list().setCanvasPosition(id, 11, 21));
    EXPECT_EQ(*stored(id).canvasZ, first + 5);
    EXPECT_EQ(stored(id).canvasX, 11.0);
    EXPECT_TRUE(newEntries().isEmpty());
}

TEST_F(AgentListTest, UnknownIdsAreNoOpsExceptForWholeUpdates) {
    const Agent ada = makeAda();
    // The raw stored text is the reference: a changed Ada and an added ghost would both alter it.
    const QString text = *state.preferences().getString(MockAgentRepository::kStorageKey);
    await(list().setCostLimit("ghost", 5.0));
    await(list().setPersona("ghost", "p"));
    await(list().toggleTool("ghost", "calculator"));
    await(list().assignRoleTemplate("ghost", "developer"));
    EXPECT_EQ(*state.preferences().getString(MockAgentRepository::kStorageKey), text);
    EXPECT_TRUE(newEntries().isEmpty());

    Agent ghost("ghost", "Ghost", state.clock->now());
    // Caught by hand because the message is checked as well, while EXPECT_THROW looks at the type
    // only. FAIL() returns from the test if the call gets through.
    try {
        await(list().updateAgent(ghost));
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Agent not found");
    }
    EXPECT_EQ(*state.preferences().getString(MockAgentRepository::kStorageKey), text);
    EXPECT_TRUE(newEntries().isEmpty());

    // A whole update refreshes the notifier's list but, unlike the cost or persona setters, writes
    // no audit entry.
    await(list().updateAgent(ada.copyWith({.name = "Ada II"})));
    EXPECT_EQ(list().state().value()->front().name, "Ada II");
    EXPECT_TRUE(newEntries().isEmpty());
}

TEST_F(AgentListTest, AgentByIdFollowsTheList) {
    // Read while the list has no such agent: an id without a match gives an empty result, not an
    // error.
    auto &byId = state.container.read(agentByIdProvider, QString("later"));
    EXPECT_FALSE(byId.agent());
    const Agent a = await(list().createAgent("Zed"));
    auto &found = state.container.read(agentByIdProvider, a.id);
    ASSERT_TRUE(found.agent());
    int changes = 0;
    // Connected after the agent has been found, so the create is not counted and one model change
    // must bring exactly one signal.
    QObject::connect(&found, &AgentById::changed, [&] { ++changes; });
    await(list().setModel(a.id, "gpt-4.1"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(found.agent()->modelId, "gpt-4.1");
}

TEST_F(AgentListTest, ALoadingRepositoryShowsAsLoadingThenAnErrorAsTheErrorState) {
    class Failing final : public AgentRepository {
    public:
        QCoro::Task<QList<Agent>> getAgents() override {
            throw std::runtime_error("store unreadable");
            // Never reached, but the co_return makes this function a coroutine. The exception is
            // therefore kept in the task and comes out when the task is awaited, instead of
            // leaving the call itself.
            co_return QList<Agent>{};
        }
        QCoro::Task<std::optional<Agent>> getAgent(QString) override { co_return std::nullopt; }
        QCoro::Task<Agent> createAgent(Agent a) override { co_return a; }
        QCoro::Task<Agent> updateAgent(Agent a) override { co_return a; }
    };
    // Declared before the AppState that uses it, so it is destroyed after it.
    TempHome home2;
    // The override is passed to the constructor, so the failing repository is in place before the
    // list is first read.
    AppState failing([](Container &c) {
        c.overrideWith(agentRepositoryProvider, [](Ref &) -> std::unique_ptr<AgentRepository> {
            return std::make_unique<Failing>();
        });
    });
    auto &l = failing.read(agentListProvider);
    // Nothing is awaited between the read and this check: the failure is already the notifier's
    // state.
    EXPECT_TRUE(l.state().hasError());
    EXPECT_EQ(l.errorText(), "store unreadable");
    // A lookup by id treats a failed list as having no match and does not pass the error on.
    EXPECT_FALSE(failing.container.read(agentByIdProvider, QString("x")).agent());
}

// The stored list is read synchronously at the first call, so a change
// started before any read finished is never replaced by a late load.
TEST_F(AgentListTest, EarlyChangesAreNotLostToTheFirstLoad) {
    {
        // Seeded through an instance that is gone before the next one is built, so `repo` starts
        // with nothing in memory and has to read the store.
        MockAgentRepository seed(state.store());
        await(seed.createAgent(Agent("a", "A", state.clock->now())));
    }
    MockAgentRepository repo(state.store());
    // Both tasks are started before either is awaited. Awaiting the create first would remove the
    // overlap this test is about.
    auto create = repo.createAgent(Agent("b", "B", state.clock->now()));
    auto read = repo.getAgents();
    await(std::move(create));
    const QList<Agent> seen = await(std::move(read));
    ASSERT_EQ(seen.size(), 2);
    // A new instance knows only what was saved, so it shows that "b" reached the store and not
    // just the memory of `repo`.
    MockAgentRepository restarted(state.store());
    const QList<Agent> reloaded = await(restarted.getAgents());
    ASSERT_EQ(reloaded.size(), 2);
    EXPECT_EQ(reloaded[1].id, "b");
}

TEST_F(AgentListTest, LocalRepositoryContract) {
    MockAgentRepository repo(state.store());
    EXPECT_TRUE(await(repo.getAgents()).isEmpty());
    EXPECT_FALSE(await(repo.getAgent("a")));
    await(repo.createAgent(Agent("a", "First", state.clock->now())));
    QList<Agent> snapshot = await(repo.getAgents());
    await(repo.createAgent(Agent("a", "Second", state.clock->now())));  // duplicates are appended
    EXPECT_EQ(snapshot.size(), 1);  // an earlier copy does not change
    EXPECT_EQ(await(repo.getAgents()).size(), 2);
    EXPECT_EQ(await(repo.getAgent("a"))->name, "First");
    // With two agents of the same id, the update touches the first match only, just as the lookup
    // above returns the first.
    await(repo.updateAgent(Agent("a", "First again", state.clock->now())));
    const auto agents = await(repo.getAgents());
    EXPECT_EQ(agents[0].name, "First again");
    EXPECT_EQ(agents[1].name, "Second");

    // A malformed stored agent is skipped and gone after the next save.
    await(state.preferences().setString(MockAgentRepository::kStorageKey,
                                        R"([{"id":"x"},{"id":"y","name":"Y","colorSeed":1.5},{"id":"z","name":"Z"}])"));
    // Of the three stored records one survives: "x" has no name and "y" has a colorSeed that is
    // not a whole number, which leaves "z". A new instance is needed because `repo` has already
    // read its list.
    MockAgentRepository reread(state.store());
    EXPECT_EQ(await(reread.getAgents()).size(), 1);
    await(reread.createAgent(Agent("w", "W", state.clock->now())));
    EXPECT_FALSE(state.preferences().getString(MockAgentRepository::kStorageKey)->contains("\"x\""));
}

TEST_F(AgentListTest, ToolReconciliationAddsANewerRoleToolOnce) {
    Agent a = makeAda();  // researcher
    const QString id = a.id;
    await(list().toggleTool(id, "web_search"));  // switched off by the user
    // Leaves one enabled tool while disabledTools still holds web_search. The agent now stands for
    // one saved before its role gained further tools.
    await(list().updateAgent(stored(id).copyWith({.enabledTools = QStringList{"calculator"}})));
    Agent plain("p", "Plain", state.clock->now());
    // This agent is given no role, so the migrator has nothing to compare it with: the count below
    // stays at 1, and its default tools are unchanged.
    await(repository().createAgent(plain));

    AgentToolReconciliationMigrator migrator(agentAccessOf(state.container.hold(agentRepositoryProvider)));
    EXPECT_EQ(await(migrator.reconcile()), 1);
    const Agent after = stored(id);
    EXPECT_FALSE(after.enabledTools.contains("web_search"));
    EXPECT_TRUE(after.enabledTools.contains("onenote_read_page"));
    // Missing tools are added behind those the agent already has.
    EXPECT_EQ(after.enabledTools.front(), "calculator");
    // The first pass filled the gaps, so a second one finds nothing to do. Repeated runs are
    // harmless to the stored agent.
    EXPECT_EQ(await(migrator.reconcile()), 0);
    EXPECT_EQ(stored("p").enabledTools, defaultAgentTools());
}

} // namespace agent_list_test
