/*
 * Follows agent templates through their life in the gallery: seeded on a first start, published,
 * cloned into agents and read back from storage. The gallery notifier works on the template
 * repository, and cloning also creates an agent and an audit entry, so the tests look at all of
 * these through one AppState. Restarts are played by destroying an AppState and building another,
 * or by opening a second repository on the same store.
 */
#include "features/agents/repositories/agent_template_repository.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/agent_template_list_notifier.h"
#include "features/workspace/services/audit_log_service.h"

#include "app_state.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace agent_template_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {
// Keeps the list's order, so comparing its result checks the sequence as well as the contents.
QStringList idsOf(const QList<AgentTemplate> &list) {
    QStringList ids;
    for (const auto &t : list) ids << t.id;
    return ids;
}
// In gallery order; the clone test relies on "tpl-support" being at index 2.
const QStringList kSeedIds{"tpl-chief", "tpl-research", "tpl-support", "tpl-sales", "tpl-editor"};
} // namespace

// Holds no AppState, since the restart test has to end and rebuild its own within one test body.
class AgentTemplateTest : public TempHomeTest {};

TEST_F(AgentTemplateTest, SeededOnceAndReadBackAfterARestart) {
    auto state = std::make_unique<AppState>();
    auto &gallery = state->read(agentTemplateListProvider);
    // The gallery has its value right after the first read, with nothing awaited in between.
    ASSERT_TRUE(gallery.state().value());
    EXPECT_EQ(idsOf(*gallery.state().value()), kSeedIds);
    const AgentTemplate chief = gallery.state().value()->front();
    // Seed dates are reckoned back from the clock at seeding. The test clock does not move by
    // itself, so the dates match exactly.
    EXPECT_EQ(chief.publishedAt, state->clock->now().addDays(-14));
    EXPECT_EQ(chief.authorName, "Corvanell");
    EXPECT_EQ(chief.installCount, 124);
    EXPECT_TRUE(chief.permissions.canSendMessages);
    EXPECT_EQ(chief.permissions.requireApprovalFor, QStringList{"send_mass_email"});
    EXPECT_TRUE(state->store().hasFlag(MockAgentTemplateRepository::kSeededFlag));

    // Emptied with the flag set: stays empty; the next first start seeds again
    // only once both are gone.
    await(state->preferences().setString(MockAgentTemplateRepository::kStorageKey, "[]"));
    // The old state is destroyed first. Assigning the new one directly would build it while the
    // old one still existed.
    state.reset();
    state = std::make_unique<AppState>();
    EXPECT_TRUE(await(state->read(agentTemplateRepositoryProvider).list()).isEmpty());
    // Only the flag is removed, while the stored list is still "[]". That is enough to bring the
    // seeds back at the next start.
    await(state->store().remove(MockAgentTemplateRepository::kSeededFlag));
    state.reset();
    state = std::make_unique<AppState>();
    EXPECT_EQ(idsOf(await(state->read(agentTemplateRepositoryProvider).list())), kSeedIds);
}

TEST_F(AgentTemplateTest, PublishGoesFirstAndAPublishDuringSeedingIsKept) {
    AppState state;
    auto &repo = state.read(agentTemplateRepositoryProvider);
    AgentTemplate mine = seedAgentTemplates(state.clock->now()).front();
    mine.id = "mine";
    // Started together: the seeding and the publish both stand.
    auto listing = repo.list();
    // Started before the listing is awaited. A seeding that saved its own list last would wipe out
    // "mine".
    auto publishing = repo.publish(mine);
    await(std::move(listing));
    await(std::move(publishing));
    const QStringList expected = QStringList{"mine"} + kSeedIds;
    EXPECT_EQ(idsOf(await(repo.list())), expected);
    // A second repository on the same store shows that the merged list was saved, not just held by
    // `repo`.
    MockAgentTemplateRepository reread(state.store(), *state.clock);
    EXPECT_EQ(idsOf(await(reread.list())), expected);

    try {
        AgentTemplate ghost = mine;
        ghost.id = "ghost";
        await(repo.update(ghost));
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Template not found");
    }
}

TEST_F(AgentTemplateTest, CloneMakesAnAgentAndCountsTheInstall) {
    AppState state;
    auto &gallery = state.read(agentTemplateListProvider);
    const auto id = await(gallery.cloneToAgent("tpl-support"));
    ASSERT_TRUE(id);
    const Agent a = *await(state.read(agentRepositoryProvider).getAgent(*id));
    EXPECT_EQ(a.name, "Customer Support Triage");
    EXPECT_EQ(a.role, "First-line customer support");
    EXPECT_EQ(a.description, "Handles incoming tickets, drafts replies, escalates when a human is needed.");
    EXPECT_EQ(a.modelId, "claude-sonnet-4");
    EXPECT_EQ(a.enabledTools, QStringList{"email_draft"});
    EXPECT_TRUE(a.onboardingComplete);
    EXPECT_EQ(a.sourceTemplateId, "tpl-support");
    // The clone carries no role, so its tools and its empty boundaries come from the template
    // alone.
    EXPECT_FALSE(a.roleTemplateId);
    EXPECT_EQ(a.colorSeed, colorSeedFromName("Customer Support Triage"));
    EXPECT_TRUE(a.boundaries.isEmpty());
    EXPECT_EQ(state.read(auditLogServiceProvider).entries().front().action, "agent.create");

    const auto support = *await(state.read(agentTemplateRepositoryProvider).get("tpl-support"));
    EXPECT_EQ(support.installCount, 204);
    // Index 2 is the support template. The gallery must show the new count without being asked to
    // reload.
    EXPECT_EQ(gallery.state().value()->at(2).installCount, 204);  // the gallery reloaded
    ASSERT_TRUE(await(gallery.cloneToAgent("tpl-support")));
    // A second clone raises the count from 204 to 205, so each clone counts, even of the same
    // template.
    EXPECT_EQ(gallery.state().value()->at(2).installCount, 205);

    const auto before = state.read(agentListProvider).state().value()->size();
    // An unknown template gives no id, and the agent count taken just before must not change.
    EXPECT_FALSE(await(gallery.cloneToAgent("tpl-none")));
    EXPECT_EQ(state.read(agentListProvider).state().value()->size(), before);
}

TEST_F(AgentTemplateTest, PublishFromAgentIsASnapshotByTheCurrentUser) {
    AppState state;
    // The padding is there on purpose: the author name has to come out trimmed, while the author
    // id comes from the current user.
    await(state.preferences().setString("user_name", "  Ada Lovelace "));
    Agent a = await(state.read(agentListProvider).createAgent("Scout", "Finds things", QString("researcher")));
    const auto t = await(state.read(agentTemplateListProvider).publishFromAgent(a));
    EXPECT_EQ(t.authorUserId, "user-demo-owner");
    EXPECT_EQ(t.authorName, "Ada Lovelace");
    EXPECT_EQ(t.enabledTools, a.enabledTools);
    EXPECT_EQ(t.boundaries, a.boundaries);
    EXPECT_EQ(t.iconName, "smart_toy");
    // A new template starts counting from zero.
    EXPECT_EQ(t.installCount, 0);
    EXPECT_EQ(state.read(agentTemplateListProvider).state().value()->front().id, t.id);
}

TEST_F(AgentTemplateTest, StoredTemplatesReadWithDefaultsAndMalformedOnesDrop) {
    AppState state;
    await(state.preferences().setString(MockAgentTemplateRepository::kStorageKey, R"([
        {"id":"a","name":"A","role":"r","authorUserId":"u","authorName":"N","publishedAt":"2024-01-01T00:00:00Z"},
        {"id":"b","name":"B","role":"r","authorUserId":"u"},
        {"id":"c","name":"C","role":"r","authorUserId":"u","authorName":"N","installCount":2.5}])"));
    // Has to exist before list() is called, because the malformed records are reported while the
    // list is read.
    LogCapture logs;
    const auto list = await(state.read(agentTemplateRepositoryProvider).list());
    // "b" lacks authorName and "c" has a fractional installCount, so only "a" is left. The ASSERT
    // guards the list[0] reads below.
    ASSERT_EQ(idsOf(list), QStringList{"a"});
    EXPECT_EQ(list[0].modelId, "claude-sonnet-4");
    EXPECT_EQ(list[0].iconName, "smart_toy");
    EXPECT_EQ(list[0].publishedAt.toUTC(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(logs.containsPart("skipping malformed record in repo.agent_templates.v1"));

    // The input for "a" had no description, tools or boundaries, yet encoding writes all fourteen
    // members in a fixed order. Role templates differ here, as they leave empty optional members
    // out.
    const OrderedJson j = list[0].toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "role", "description", "iconName", "modelId",
                                              "enabledTools", "permissions", "delegationRules", "boundaries",
                                              "authorUserId", "authorName", "publishedAt", "installCount"}));
}

} // namespace agent_template_test
