#include "features/skills/models/agent_skill.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"
#include "features/skills/services/agent_skill_cloud_sync.h"

#include "core/storage/stored_keys.h"
#include "features/agents/backend_session.h"
#include "support/backend_fixture.h"
#include "support/cuttable_relay.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace skill_grants_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

struct Session : BackendSession {
    using BackendSession::BackendSession;
    CloudSyncingAgentSkillGrantsRepository &grants() { return state.read(agentSkillGrantsRepositoryProvider); }
    CloudSyncingCustomAgentSkillRepository &skills() { return state.read(customAgentSkillRepositoryProvider); }
    AgentSkillCloudSync &sync() { return state.read(agentSkillCloudSyncProvider); }
    QString userId() { return auth().currentUser()->id; }
    // The user's grant rows as "agent/skill", sorted.
    QStringList cloudGrants() {
        QStringList out;
        for (const auto &row : await(client.select("agent_skill_grants", {{"user_id", userId()}})))
            out << row.toObject()["agent_id"].toString() + "/" + row.toObject()["skill_id"].toString();
        out.sort();
        return out;
    }
    QStringList cloudSkillIds() {
        QStringList out;
        for (const auto &row : await(client.select("agent_skills", {{"user_id", userId()}})))
            out << row.toObject()["id"].toString();
        out.sort();
        return out;
    }
    QString storedGrants() { return state.preferences().getString(AgentSkillGrantsRepository::kStorageKey).value_or(""); }
};

AgentSkill skill(const QString &id, const QString &description = "Use when testing") {
    AgentSkill s;
    s.id = id;
    s.displayName = id;
    s.description = description;
    s.body = "Do the thing.";
    return s;
}

class SkillGrantsTest : public LocalBackendSuite {};

} // namespace

// Only the difference reaches the cloud: a grant per added id, a revoke per
// removed one; the same set again sends nothing; a built-in skill's grant
// writes only the grant row.
TEST_F(SkillGrantsTest, SetDifferenceSent) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    auto &grants = s.state.container.read(agentSkillGrantsProvider, QString("a1"));
    await(grants.install("safe-summary"));
    await(grants.install("pdf"));
    ASSERT_TRUE(spinUntil([&] { return s.cloudGrants() == QStringList({"a1/pdf", "a1/safe-summary"}); }));
    EXPECT_TRUE(s.cloudSkillIds().isEmpty());

    // The same set again: no request. A row removed behind our back stays gone.
    await(s.client.remove("agent_skill_grants", {{"user_id", s.userId()}, {"agent_id", "a1"}, {"skill_id", "pdf"}}));
    await(s.grants().setGrants("a1", {"safe-summary", "pdf"}));
    await(s.grants().setGrants("a1", {"safe-summary", "pdf"}));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(s.cloudGrants(), QStringList({"a1/safe-summary"}));

    // Swap one for another: one grant and one revoke.
    await(s.grants().setGrants("a1", {"pdf", "docx"}));
    ASSERT_TRUE(spinUntil([&] { return s.cloudGrants() == QStringList({"a1/docx"}); }));

    // The last grant removed: the agent's entry goes, and the cloud revokes.
    await(grants.uninstall("pdf"));
    await(grants.uninstall("docx"));
    EXPECT_TRUE(grants.skillIds().isEmpty());
    EXPECT_FALSE(QJsonDocument::fromJson(s.storedGrants().toUtf8()).object().contains("a1"));
    ASSERT_TRUE(spinUntil([&] { return s.cloudGrants().isEmpty(); }));
    // The server has the revoke before its answer is read: the writes have
    // ended only when the queue is empty (a session torn down before would
    // drop the pending answer and leave its write suspended).
    ASSERT_TRUE(spinUntil([&] { return s.grants().pendingCloudWrites() == 0; }));
}

// Pulling grants only adds: {A: [x]} in the cloud and {A: [y]} here gives
// A with y and x; nothing is pushed by the merge, and a restart reads it back.
TEST_F(SkillGrantsTest, HydrateOnlyAdds) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.grants().local().setGrants("A", {"y"}));
    ASSERT_TRUE(await(s.sync().grant("A", "x")));
    ASSERT_TRUE(await(s.sync().grant("B", "z")));
    // A row whose ids are not text is skipped by the reader.
    auto &notifier = s.state.container.read(agentSkillGrantsProvider, QString("A"));
    LogCapture logs;
    await(s.grants().hydrateFromCloud());
    EXPECT_TRUE(logs.contains("[INFO] [GrantSync] hydrated grants for 2 agents.")) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(s.grants().grantsFor("A"), QStringList({"y", "x"}));
    EXPECT_EQ(notifier.skillIds(), QStringList({"y", "x"}));  // an open grant set follows
    EXPECT_EQ(s.cloudGrants(), QStringList({"A/x", "B/z"}));

    // Hydrating again changes no agent.
    await(s.grants().hydrateFromCloud());
    EXPECT_TRUE(logs.contains("[INFO] [GrantSync] hydrated grants for 0 agents."));

    await(s.grants().pushAllLocal());
    EXPECT_TRUE(logs.contains("[INFO] [GrantSync] initial grant push: 3 grants synced."));
    EXPECT_EQ(s.cloudGrants(), QStringList({"A/x", "A/y", "B/z"}));

    s.state.container.invalidate(localAgentSkillGrantsRepositoryProvider);
    EXPECT_EQ(s.grants().grantsFor("A"), QStringList({"y", "x"}));
}

// A skill taken away while the backend cannot be reached stays taken away:
// the merge from the cloud does not grant it back (also after the store is
// read again), and the next push sends the revoke. A grant given back before
// that cancels the pending revoke.
TEST_F(SkillGrantsTest, ARevokeThatDidNotReachTheCloudIsNotMergedBackAndIsSentAgain) {
    CuttableRelay relay(QUrl(backend().url()));
    Session s(relay.url().toString(), backend().anonKey());
    LogCapture quiet;
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.grants().setGrants("A", {"x", "y", "z"}));
    ASSERT_TRUE(spinUntil([&] { return s.cloudGrants().size() == 3; }));

    relay.setDown(true);
    await(s.grants().setGrants("A", {"z"}));
    ASSERT_TRUE(spinUntil([&] { return s.grants().pendingCloudWrites() == 0; }));
    // "y" is given back while still offline: only "x" stays revoked.
    await(s.grants().setGrants("A", {"z", "y"}));
    ASSERT_TRUE(spinUntil([&] { return s.grants().pendingCloudWrites() == 0; }));
    relay.setDown(false);
    ASSERT_EQ(s.cloudGrants(), QStringList({"A/x", "A/y", "A/z"}));  // nothing landed

    await(s.grants().hydrateFromCloud());
    EXPECT_EQ(s.grants().grantsFor("A"), QStringList({"z", "y"}));
    s.state.container.invalidate(agentSkillGrantsRepositoryProvider);
    await(s.grants().hydrateFromCloud());
    EXPECT_EQ(s.grants().grantsFor("A"), QStringList({"z", "y"}));

    await(s.grants().pushAllLocal());
    EXPECT_EQ(s.cloudGrants(), QStringList({"A/y", "A/z"}));
    EXPECT_EQ(s.state.preferences().getString(CloudSyncingAgentSkillGrantsRepository::kPendingRevokesKey).value_or(""),
              "[]");
}

// A custom skill deleted while the backend cannot be reached is kept
// deleted: the merge does not bring it back (also after the store is read
// again), and the next push sends the delete.
TEST_F(SkillGrantsTest, ASkillDeleteThatDidNotReachTheCloudIsNotMergedBackAndIsSentAgain) {
    CuttableRelay relay(QUrl(backend().url()));
    Session s(relay.url().toString(), backend().anonKey());
    LogCapture quiet;
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.skills().upsert(skill("kept")));
    await(s.skills().upsert(skill("gone")));
    ASSERT_TRUE(spinUntil([&] { return s.cloudSkillIds().size() == 2; }));

    relay.setDown(true);
    await(s.skills().remove("gone"));
    ASSERT_TRUE(spinUntil([&] { return s.skills().pendingCloudWrites() == 0; }));
    relay.setDown(false);
    ASSERT_EQ(s.cloudSkillIds(), QStringList({"gone", "kept"}));  // the delete did not land

    const auto localIds = [&] {
        QStringList ids;
        for (const auto &k : s.skills().loadAll()) ids << k.id;
        return ids;
    };
    await(s.skills().hydrateFromCloud());
    EXPECT_EQ(localIds(), QStringList{"kept"});
    s.state.container.invalidate(customAgentSkillRepositoryProvider);
    await(s.skills().hydrateFromCloud());
    EXPECT_EQ(localIds(), QStringList{"kept"});

    await(s.skills().pushAllLocal());
    EXPECT_EQ(s.cloudSkillIds(), QStringList{"kept"});
    EXPECT_EQ(s.state.preferences().getString(CloudSyncingCustomAgentSkillRepository::kPendingDeletesKey).value_or(""),
              "[]");
    // Made again under the same id, the skill is uploaded and merged as any other.
    await(s.skills().upsert(skill("gone", "Back again")));
    ASSERT_TRUE(spinUntil([&] { return s.cloudSkillIds().size() == 2; }));
    await(s.skills().hydrateFromCloud());
    EXPECT_EQ(localIds().size(), 2);
}

// A corrupt or odd stored value reads as no grants (or skips the odd
// entries); the next write replaces it.
TEST_F(SkillGrantsTest, MalformedStoredGrants) {
    Session s(backend());
    auto &local = s.grants().local();
    const struct {
        const char *stored;
        SkillGrantMap expected;
    } cases[] = {
        {"", {}},
        {"not json", {}},
        {"[1,2]", {}},
        {R"({"a":"x","b":["s",3,"t","s"],"c":[]})", {{"b", {"s", "t"}}, {"c", {}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        await(s.state.preferences().setString(AgentSkillGrantsRepository::kStorageKey, c.stored));
        EXPECT_EQ(local.loadAll(), c.expected);
    }
    await(local.setGrants("d", {"q"}));
    EXPECT_EQ(local.loadAll().value("d"), QStringList{"q"});
    EXPECT_EQ(local.loadAll().value("b"), QStringList({"s", "t"}));
}

// Custom skills: a bundled-marked record reads back custom and is uploaded
// as such; a cloud row that does not decode is skipped and the rest merge;
// the cloud copy wins per id.
TEST_F(SkillGrantsTest, CustomSkillsMirrorAndMerge) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    AgentSkill marked = skill("local-one");
    marked.source = AgentSkillSource::bundled;
    QJsonArray stored{toQJson(marked.toJson())};
    await(s.state.preferences().setString(CustomAgentSkillRepository::kStorageKey,
                                          QString::fromUtf8(QJsonDocument(stored).toJson())));
    ASSERT_EQ(s.skills().loadAll().size(), 1);
    EXPECT_EQ(s.skills().loadAll()[0].source, AgentSkillSource::custom);
    // A built-in skill handed to the store is ignored.
    AgentSkill builtIn = bundledAgentSkills()[0];
    await(s.skills().upsert(builtIn));
    EXPECT_EQ(s.skills().loadAll().size(), 1);

    LogCapture logs;
    await(s.skills().pushAllLocal());
    EXPECT_TRUE(logs.contains("[INFO] [SkillSync] initial skill push: 1 succeeded, 0 failed."));
    EXPECT_EQ(s.cloudSkillIds(), QStringList{"local-one"});

    ASSERT_TRUE(await(s.sync().upsertSkill(skill("local-one", "Cloud wins"))));
    ASSERT_TRUE(await(s.sync().upsertSkill(skill("cloud-only"))));
    QJsonObject bad{{"user_id", s.userId()}, {"id", "bad"}, {"display_name", "bad"},
                    {"payload", QJsonObject{{"id", "bad"}}}};
    await(s.client.upsert("agent_skills", QJsonArray{bad}, {"user_id", "id"}));
    await(s.skills().hydrateFromCloud());
    EXPECT_TRUE(logs.containsPart("skipped malformed skill row:"));
    EXPECT_TRUE(logs.contains("[INFO] [SkillSync] hydrated custom skills: +1 new, 1 overridden."))
        << logs.lines().join('\n').toStdString();
    auto &registry = s.state.read(agentSkillRegistryProvider);
    ASSERT_TRUE(registry.byId("local-one"));
    EXPECT_EQ(registry.byId("local-one")->description, "Cloud wins");
    EXPECT_TRUE(registry.byId("cloud-only"));

    // Removed here and in the cloud; a granted id of a deleted skill stays in
    // the grants and adds nothing to the registry.
    await(s.grants().setGrants("a1", {"cloud-only"}));
    ASSERT_TRUE(spinUntil([&] { return s.cloudGrants() == QStringList{"a1/cloud-only"}; }));
    await(s.skills().remove("cloud-only"));
    ASSERT_TRUE(spinUntil([&] { return !s.cloudSkillIds().contains("cloud-only"); }));
    EXPECT_FALSE(registry.byId("cloud-only"));
    EXPECT_EQ(s.grants().grantsFor("a1"), QStringList{"cloud-only"});
}

// Signed out: the stores change, nothing is sent and nothing is logged.
TEST_F(SkillGrantsTest, SignedOutStaysLocal) {
    Session s(backend());
    LogCapture logs;
    await(s.skills().upsert(skill("offline")));
    await(s.state.container.read(agentSkillGrantsProvider, QString("a1")).install("offline"));
    await(s.skills().pushAllLocal());
    await(s.skills().hydrateFromCloud());
    await(s.grants().pushAllLocal());
    await(s.grants().hydrateFromCloud());
    EXPECT_FALSE(await(s.sync().upsertSkill(skill("x"))));
    EXPECT_FALSE(await(s.sync().fetchAllGrants()));
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(s.grants().grantsFor("a1"), QStringList{"offline"});
    EXPECT_TRUE(s.state.read(agentSkillRegistryProvider).byId("offline"));

    // Later signed in, the same device's skill and grant reach the cloud.
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.skills().pushAllLocal());
    await(s.grants().pushAllLocal());
    EXPECT_EQ(s.cloudSkillIds(), QStringList{"offline"});
    EXPECT_EQ(s.cloudGrants(), QStringList{"a1/offline"});
}

// Both keys belong to the user: a user switch wipes them and drops the
// stores, so the next user starts with the built-in skills only.
TEST_F(SkillGrantsTest, SecondUserKeptApart) {
    Session s(backend());
    EXPECT_EQ(declaredKeyScope("agent_skills.custom.v1"), Scope::user);
    EXPECT_EQ(declaredKeyScope("agent_skills.grants.v1"), Scope::user);
    await(s.skills().upsert(skill("first-users")));
    await(s.state.container.read(agentSkillGrantsProvider, QString("a1")).install("first-users"));
    for (const QString &key : declaredUserKeys()) await(s.state.preferences().remove(key));
    s.state.container.invalidateUserScope();
    EXPECT_FALSE(s.state.read(agentSkillRegistryProvider).byId("first-users"));
    EXPECT_EQ(s.state.read(agentSkillRegistryProvider).skills().size(), 7);
    EXPECT_TRUE(s.state.container.read(agentSkillGrantsProvider, QString("a1")).skillIds().isEmpty());
}

// A tick and an untick (or a save and a delete) in quick succession are
// separate requests; they reach the table in the order they were made.
TEST_F(SkillGrantsTest, QuickTogglesAndDeletesLandInOrder) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    for (int round = 0; round < 6; ++round) {
        await(s.grants().setGrants("a1", {"pdf", "docx"}));
        await(s.grants().setGrants("a1", {"docx"}));
        await(s.skills().upsert(skill("mine")));
        await(s.skills().upsert(skill("kept")));
        await(s.skills().remove("mine"));
    }
    ASSERT_TRUE(spinUntil([&] { return s.grants().pendingCloudWrites() == 0 && s.skills().pendingCloudWrites() == 0; }));
    EXPECT_EQ(s.cloudGrants(), QStringList{"a1/docx"});
    EXPECT_EQ(s.cloudSkillIds(), QStringList{"kept"});
}

} // namespace skill_grants_test
