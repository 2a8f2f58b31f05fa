/*
 * Drives the agent and custom role repositories against a local backend to check how the lists on
 * the device and the rows in the cloud are kept in step. A test opens a Session, signs up a new
 * user where it needs one, changes records through a repository and reads the table back through
 * the matching sync object. A repository call finishes once the local change is made and its
 * upload follows later, so the tests poll with spinUntil before they judge the cloud. Calls on the
 * sync objects are awaited and report success or failure in their result. Log lines are part of
 * the expected behaviour, so a LogCapture is created before the steps whose output counts.
 */
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"
#include "features/agents/services/agent_role_template_lookup.h"

#include "backend_session.h"
#include "support/backend_fixture.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace mirroring_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The app's state over a backend client of its own, with this test's stores.
struct Session : BackendSession {
    using BackendSession::BackendSession;
    // A cast to a reference throws std::bad_cast when the provider yields another type, where a
    // pointer cast would hand back null.
    CloudSyncingAgentRepository &agents() {
        return dynamic_cast<CloudSyncingAgentRepository &>(state.read(agentRepositoryProvider));
    }
    CloudSyncingCustomAgentRoleRepository &roles() {
        return dynamic_cast<CloudSyncingCustomAgentRoleRepository &>(state.read(customAgentRoleRepositoryProvider));
    }
    AgentCloudSync &agentSync() { return state.read(agentCloudSyncProvider); }
    CustomAgentRoleCloudSync &roleSync() { return state.read(customAgentRoleCloudSyncProvider); }
    // A failed fetch reads as an empty list, so a polling caller just tries again. The names come
    // in the order of the fetch, so sort them before comparing several.
    QStringList cloudAgentNames() {
        QStringList names;
        const auto agents = await(agentSync().fetchAll());
        // value_or returns its list by value, and the loop keeps that temporary alive until it
        // ends.
        for (const auto &a : agents.value_or(QList<Agent>{})) names << a.name;
        return names;
    }
};

Agent agent(const QString &id, const QString &name) { return Agent(id, name, QDateTime::currentDateTime()); }

// Sets the bare minimum; a test that needs limits, capabilities or a prompt addition sets them on
// the returned copy.
AgentRoleTemplate role(const QString &id, const QString &name) {
    AgentRoleTemplate r;
    r.id = id;
    r.displayName = name;
    r.description = "d";
    return r;
}

// Keeps the order of the list, so comparing the result also checks where a merge put each agent.
QStringList namesOf(const QList<Agent> &agents) {
    QStringList out;
    for (const auto &a : agents) out << a.name;
    return out;
}

class MirroringTest : public LocalBackendSuite {};

} // namespace

TEST_F(MirroringTest, HydrateLetsTheCloudWinPerIdAndKeepsLocalOnlyAgents) {
    Session s(backend());
    // A and B made while signed out stay local and are not mirrored.
    LogCapture quiet;
    await(s.agents().createAgent(agent("a", "A")));
    await(s.agents().createAgent(agent("b", "B")));
    await(s.agents().updateAgent(agent("b", "B")));
    // With nobody signed in, both bulk calls must return quietly: the check below fails on a
    // single log line from any of these five calls.
    await(s.agents().pushAllLocal());
    await(s.agents().hydrateFromCloud());
    EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.lines().join('\n').toStdString();
    // Signed out, the sync objects answer with an empty optional or false and do not throw.
    EXPECT_FALSE(await(s.agentSync().fetchAll()));
    EXPECT_FALSE(await(s.agentSync().upsert(agent("a", "A"))));

    // A fatal assertion inside a helper only leaves that helper, so this wrapper is what stops the
    // test. The new user owns no rows yet, which the counts below depend on.
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // The cloud holds a newer B and an agent C that this device never saw.
    ASSERT_TRUE(await(s.agentSync().upsert(agent("b", "B2"))));
    // Written through the sync object and not the repository, so the local list still holds just A
    // and B when the merge starts.
    ASSERT_TRUE(await(s.agentSync().upsert(agent("c", "C"))));

    LogCapture logs;
    // Local is a:A, b:B and the cloud is b:B2, c:C. The merge keeps a, replaces b in its place and
    // appends c, giving A, B2, C and the logged counts of 1 new, 1 overridden and 2 local.
    await(s.agents().hydrateFromCloud());
    EXPECT_EQ(namesOf(await(s.agents().getAgents())), (QStringList{"A", "B2", "C"}));
    EXPECT_TRUE(logs.contains("[INFO] [AgentSync] hydrated agents: +1 new, 1 overridden, 2 local before merge."))
        << logs.lines().join('\n').toStdString();

    // The merged list has three agents and all are sent, including b and c, which the table
    // already holds; an upsert of an existing row counts as a success.
    await(s.agents().pushAllLocal());
    EXPECT_TRUE(logs.contains("[INFO] [AgentSync] initial push: 3 succeeded, 0 failed."));
    QStringList cloud = s.cloudAgentNames();
    cloud.sort();
    EXPECT_EQ(cloud, (QStringList{"A", "B2", "C"}));

    // A single change reaches the table without being awaited.
    await(s.agents().updateAgent(agent("a", "A2")));
    EXPECT_TRUE(spinUntil([&] { return s.cloudAgentNames().contains("A2"); }));

    // An unknown id throws before anything is sent.
    EXPECT_ANY_THROW(await(s.agents().updateAgent(agent("ghost", "Ghost"))));
    EXPECT_FALSE(s.cloudAgentNames().contains("Ghost"));
}

// The rows go in through the raw client, because the sync object takes an Agent and could not
// store payloads of these shapes.
TEST_F(MirroringTest, CloudRowsThatAreNoAgentsAreSkipped) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    const QString user = s.auth().currentUser()->id;
    QJsonArray rows;
    // The id also fills the name column, while the agent's name sits in the payload. That tells
    // the two apart: the good row must come back as "Good" and not as "good".
    auto row = [&](const char *id, const QJsonValue &payload) {
        rows.append(QJsonObject{{"user_id", user}, {"id", id}, {"name", id}, {"payload", payload}});
    };
    row("text", "not an agent");
    row("number", 42);
    row("nameless", QJsonObject{{"id", "nameless"}});
    row("good", QJsonObject{{"id", "good"}, {"name", "Good"}});
    // The conflict key is the pair of user_id and id, so two users can hold rows with the same id.
    await(s.client.upsert("agents", rows, {"user_id", "id"}));

    LogCapture logs;
    const auto fetched = await(s.agentSync().fetchAll());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(namesOf(*fetched), QStringList{"Good"});
    QStringList warnings;
    // Three rows are dropped but one warning is expected, so not every skipped row leaves a line.
    // The size is asserted first because warnings[0] needs an element.
    for (const auto &line : logs.lines())
        if (line.startsWith("[WARN]")) warnings << line;
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith("[WARN] [AgentCloudSync] skipped malformed agent row: "));
}

// Ids are sent as encoded filter values and row fields only: an id that
// looks like query syntax matches nothing but itself.
TEST_F(MirroringTest, IdsNeverBecomeQuerySyntax) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // Holds the characters that separate or end the parts of a URL. Sent unencoded, the text after
    // # would not even reach the server, so the id must come back unchanged.
    const QString tricky = "a&id=neq.zzz,b/../c?x=1#frag";
    ASSERT_TRUE(await(s.agentSync().upsert(agent(tricky, "Tricky"))));
    const auto agents = *await(s.agentSync().fetchAll());
    ASSERT_EQ(agents.size(), 1);
    EXPECT_EQ(agents[0].id, tricky);

    for (const char *id : {"r1", "r2"}) ASSERT_TRUE(await(s.roleSync().upsert(role(id, id))));
    // remove reports that the request succeeded, not that a row was deleted, so it is true for ids
    // that match nothing. The count of two afterwards shows that both rows survived.
    for (const char *attack : {"r1&id=neq.none", "r1,r2", "r1)", "*"}) EXPECT_TRUE(await(s.roleSync().remove(attack)));
    EXPECT_EQ(await(s.roleSync().fetchAll())->size(), 2);
    EXPECT_TRUE(await(s.roleSync().remove("r1")));
    const auto left = *await(s.roleSync().fetchAll());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, "r2");
}

TEST_F(MirroringTest, ABackendThatIsDownDefersTheUploadAndKeepsTheLocalChange) {
    // A backend of its own can be stopped without disturbing the one the other tests use. It is
    // declared before the Session, so it is destroyed after it.
    LocalBackend own;
    ASSERT_TRUE(own.start({"--password-iterations", "1000"}));
    Session s(own);
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // Stopped only after sign-in: a signed-out session would skip the upload silently, and the
    // deferred path would not run.
    own.stop();

    LogCapture logs;
    await(s.agents().createAgent(agent("a", "A")));
    EXPECT_EQ(namesOf(await(s.agents().getAgents())), QStringList{"A"});
    // The create has already succeeded, so the failed upload shows only in the log. Once this line
    // appears, the two lines checked next must already be there.
    ASSERT_TRUE(spinUntil(
        [&] { return logs.contains("[WARN] [AgentSync] cloud upsert deferred for a — will retry on next mutation."); }));
    EXPECT_TRUE(logs.containsPart("[WARN] [AgentCloudSync] upsert failed for a: "));
    EXPECT_TRUE(logs.contains("[ERROR] [AgentCloudSync] upsert trace"));

    // create gives the role a new id that starts with "custom.", so the log line can be matched
    // only in part.
    await(s.roles().create(role("pending", "Poet")));
    ASSERT_TRUE(spinUntil([&] { return logs.containsPart("[WARN] [RoleSync] cloud upsert deferred for custom."); }));

    await(s.agents().hydrateFromCloud());
    EXPECT_TRUE(logs.contains("[INFO] [AgentSync] hydrate skipped — cloud fetch failed."));
    EXPECT_TRUE(logs.containsPart("[WARN] [AgentCloudSync] fetchAll failed: "));
    EXPECT_EQ(namesOf(await(s.agents().getAgents())), QStringList{"A"});
    // A failed upload is counted and not thrown; the one local agent gives 0 succeeded and 1
    // failed.
    await(s.agents().pushAllLocal());
    EXPECT_TRUE(logs.contains("[INFO] [AgentSync] initial push: 0 succeeded, 1 failed."));
}

TEST_F(MirroringTest, CustomRolesAreStoredMirroredAndMerged) {
    Session s(backend());
    auto &roles = s.roles();

    // Signed out: everything works locally, and nothing is logged.
    LogCapture quiet;
    AgentRoleTemplate draft = role("pending", "Poet");
    draft.maxOutputTokens = 900;
    draft.requiredCapabilities = {{"gmail", {ToolCapability::send}}};
    draft.systemPromptAddition = "Rhyme.";
    const auto stored = await(roles.create(draft));
    EXPECT_TRUE(stored.id.startsWith("custom."));
    // mid(7) cuts off the seven characters of "custom." and leaves the part that must parse as a
    // UUID.
    EXPECT_FALSE(QUuid::fromString(stored.id.mid(7)).isNull());
    // create does not carry over every field of the draft: the token limit and the required
    // capabilities are dropped, while the prompt addition is kept.
    EXPECT_FALSE(stored.maxOutputTokens);
    EXPECT_TRUE(stored.requiredCapabilities.isEmpty());
    EXPECT_EQ(stored.systemPromptAddition, "Rhyme.");
    await(roles.pushAllLocal());
    await(roles.hydrateFromCloud());
    EXPECT_FALSE(await(s.roleSync().remove(stored.id)));
    EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.lines().join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));

    // An update of an unknown id changes nothing here but is still uploaded.
    const QString before = *s.state.preferences().getString(kCustomRolesStorageKey);
    await(roles.update(role("custom.elsewhere", "Elsewhere")));
    EXPECT_EQ(*s.state.preferences().getString(kCustomRolesStorageKey), before);
    // Poet was made while signed out and never uploaded, so the single row is the one just
    // updated.
    EXPECT_TRUE(spinUntil([&] { return await(s.roleSync().fetchAll())->size() == 1; }));

    // A delete of an unknown id still goes to the table.
    await(roles.remove("custom.elsewhere"));
    EXPECT_TRUE(spinUntil([&] { return await(s.roleSync().fetchAll())->isEmpty(); }));

    // Three local roles, two in the cloud, one of which is also local.
    await(roles.create(role("pending", "Second")));
    await(roles.create(role("pending", "Third")));
    QList<AgentRoleTemplate> local = await(roles.getAll());
    ASSERT_EQ(local.size(), 3);
    // Both uploads must land before the rows are wiped; a late one would put a row back and spoil
    // the counts of the merge.
    EXPECT_TRUE(spinUntil([&] { return await(s.roleSync().fetchAll())->size() == 2; }));  // the two just made
    // Filtering on the user alone clears all of this user's roles from the table.
    await(s.client.remove("custom_agent_roles", {{"user_id", s.auth().currentUser()->id}}));
    ASSERT_TRUE(await(s.roleSync().upsert(role(local[1].id, "Second (cloud)"))));
    ASSERT_TRUE(await(s.roleSync().upsert(role("custom.cloud-only", "Cloud only"))));

    LogCapture logs;
    // Local is Poet, Second, Third. The cloud copy replaces index 1 in place and the cloud-only
    // role is appended at index 3, so four roles remain.
    await(roles.hydrateFromCloud());
    EXPECT_TRUE(logs.contains("[INFO] [RoleSync] hydrated custom roles: +1 new, 1 overridden, 3 local before merge."))
        << logs.lines().join('\n').toStdString();
    local = await(roles.getAll());
    ASSERT_EQ(local.size(), 4);
    EXPECT_EQ(local[1].displayName, "Second (cloud)");
    EXPECT_EQ(local[3].id, "custom.cloud-only");
    await(roles.pushAllLocal());
    EXPECT_TRUE(logs.contains("[INFO] [RoleSync] initial push: 4 succeeded, 0 failed."));

    // Any-role lookup: built-in first, then the custom store.
    auto &lookup = s.state.read(agentRoleTemplateLookupProvider);
    EXPECT_EQ(await(lookup.find(QString("custom.cloud-only")))->displayName, "Cloud only");
    EXPECT_EQ(await(lookup.find(QString("designer")))->displayName, "Designer");
    EXPECT_FALSE(await(lookup.find(QString("custom.none"))));
    EXPECT_FALSE(await(lookup.find(std::nullopt)));

    // After a change of user the store is rebuilt, and the lookup reads the new one.
    await(s.state.store().remove(kCustomRolesStorageKey));
    // Clearing the stored text is not enough while the old repository is in use; invalidating
    // makes the next read build a new one. Do not use the roles reference from here on, since it
    // may point to the discarded repository.
    s.state.container.invalidate(customAgentRoleRepositoryProvider);
    EXPECT_FALSE(await(lookup.find(QString("custom.cloud-only"))));
}

// Each change's upload is its own request: quick changes of one record reach
// the table in the order they were made, so the newest copy stays and a
// delete right after a save leaves no row behind.
TEST_F(MirroringTest, QuickChangesOfOneRecordLandInTheOrderTheyWereMade) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.agents().createAgent(agent("a", "A0")));
    for (int i = 1; i <= 8; ++i) await(s.agents().updateAgent(agent("a", QStringLiteral("A%1").arg(i))));
    // Waiting for A8 to appear would not be enough, because an older write could still be under
    // way and overwrite it. Zero pending writes means that all nine have finished.
    ASSERT_TRUE(spinUntil([&] { return s.agents().pendingCloudWrites() == 0; }));
    EXPECT_EQ(s.cloudAgentNames(), QStringList{"A8"});

    // If the upload of the rename landed after the delete, it would create the row again. Four
    // rounds give such a mix-up several chances to show as a leftover row.
    for (int round = 0; round < 4; ++round) {
        const auto created = await(s.roles().create(role("", QStringLiteral("Poet %1").arg(round))));
        await(s.roles().update(role(created.id, "Renamed")));
        await(s.roles().remove(created.id));
    }
    ASSERT_TRUE(spinUntil([&] { return s.roles().pendingCloudWrites() == 0; }));
    EXPECT_EQ(await(s.roleSync().fetchAll())->size(), 0);
}

} // namespace mirroring_test
