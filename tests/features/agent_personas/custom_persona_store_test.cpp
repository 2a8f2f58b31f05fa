#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"

#include "features/agents/backend_session.h"
#include "support/backend_fixture.h"
#include "support/cuttable_relay.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

namespace custom_persona_store_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The app's state over a backend client of its own, with this test's stores.
struct Session : BackendSession {
    using BackendSession::BackendSession;
    CloudSyncingCustomPersonaRepository &personas() {
        return dynamic_cast<CloudSyncingCustomPersonaRepository &>(state.read(customPersonaRepositoryProvider));
    }
    CustomPersonaCloudSync &sync() { return state.read(customPersonaCloudSyncProvider); }
    int cloudCount() { return int(await(sync().fetchAll()).value_or(QList<AgentPersona>{}).size()); }
};

AgentPersona persona(const QString &id, const QString &name) {
    AgentPersona p;
    p.id = id;
    p.displayName = name;
    p.shortDescription = "s";
    p.voiceGuidance = "You are " + name + ".";
    p.exampleMessages = {"Hi."};
    return p;
}

class CustomPersonaStoreTest : public LocalBackendSuite {};

} // namespace

// Created locally with a fresh "custom." id, kept under its key, listed
// through the list state; mirrored to "custom_personas" once signed in, and
// merged from it (the cloud wins per id, local-only personas stay).
TEST_F(CustomPersonaStoreTest, CreateMirrorAndHydrate) {
    Session s(backend());
    LogCapture quiet;
    auto &list = s.state.read(customPersonaListProvider);
    const AgentPersona local = await(list.createPersona(persona("custom.chosen-by-caller", "Local")));
    EXPECT_TRUE(local.id.startsWith("custom."));
    EXPECT_NE(local.id, "custom.chosen-by-caller");
    EXPECT_FALSE(QUuid::fromString(local.id.mid(7)).isNull());
    ASSERT_TRUE(list.state().value());
    EXPECT_EQ(list.state().value()->size(), 1);
    const auto stored = QJsonDocument::fromJson(
        s.state.preferences().getString(kCustomPersonasStorageKey)->toUtf8());
    ASSERT_TRUE(stored.isArray());
    EXPECT_EQ(stored.array()[0].toObject()["displayName"].toString(), "Local");
    // Signed out nothing is sent and nothing is logged.
    await(s.personas().pushAllLocal());
    await(s.personas().hydrateFromCloud());
    EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.lines().join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    const AgentPersona second = await(list.createPersona(persona("pending", "Second")));
    ASSERT_TRUE(spinUntil([&] { return s.cloudCount() == 1; }));
    const QJsonArray rows = await(s.client.select("custom_personas", {{"user_id", s.auth().currentUser()->id}}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject()["id"].toString(), second.id);
    EXPECT_EQ(rows[0].toObject()["display_name"].toString(), "Second");

    // An update of an unknown id changes nothing here.
    const QString before = *s.state.preferences().getString(kCustomPersonasStorageKey);
    await(list.updatePersona(persona("custom.elsewhere", "Elsewhere")));
    EXPECT_EQ(*s.state.preferences().getString(kCustomPersonasStorageKey), before);
    ASSERT_TRUE(spinUntil([&] { return s.cloudCount() == 2; }));
    await(list.deletePersona("custom.elsewhere"));
    ASSERT_TRUE(spinUntil([&] { return s.cloudCount() == 1; }));

    // The cloud holds a newer "Second" and one this device never saw.
    ASSERT_TRUE(await(s.sync().upsert(persona(second.id, "Second (cloud)"))));
    ASSERT_TRUE(await(s.sync().upsert(persona("custom.cloud-only", "Cloud only"))));
    LogCapture logs;
    await(s.personas().hydrateFromCloud());
    EXPECT_TRUE(logs.contains("[INFO] [PersonaSync] hydrated custom personas: +1 new, 1 overridden, 2 local before merge."))
        << logs.lines().join('\n').toStdString();
    await(list.reload());
    QStringList names;
    for (const auto &p : *list.state().value()) names << p.displayName;
    EXPECT_EQ(names, (QStringList{"Local", "Second (cloud)", "Cloud only"}));
    await(s.personas().pushAllLocal());
    EXPECT_TRUE(logs.contains("[INFO] [PersonaSync] initial push: 3 succeeded, 0 failed."));
    EXPECT_EQ(s.cloudCount(), 3);

    // A restart reads the same three from the device.
    s.state.container.invalidate(customPersonaRepositoryProvider);
    EXPECT_EQ(await(s.state.read(customPersonaRepositoryProvider).getAll()).size(), 3);
}

// A delete made while the backend cannot be reached is kept until it lands:
// the merge from the cloud does not bring the persona back (also after the
// store is read again from the device), and the next push sends the delete.
TEST_F(CustomPersonaStoreTest, ADeleteThatDidNotReachTheCloudIsNotMergedBackAndIsSentAgain) {
    CuttableRelay relay(QUrl(backend().url()));
    Session s(relay.url().toString(), backend().anonKey());
    LogCapture quiet;
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    auto &list = s.state.read(customPersonaListProvider);
    await(list.createPersona(persona("x", "Kept")));
    const AgentPersona gone = await(list.createPersona(persona("y", "Gone")));
    ASSERT_TRUE(spinUntil([&] { return s.cloudCount() == 2; }));

    relay.setDown(true);
    await(list.deletePersona(gone.id));
    ASSERT_TRUE(spinUntil([&] { return s.personas().pendingCloudWrites() == 0; }));
    relay.setDown(false);
    ASSERT_EQ(s.cloudCount(), 2);  // the delete did not land

    const auto names = [&] {
        QStringList out;
        for (const auto &p : await(s.personas().getAll())) out << p.displayName;
        return out;
    };
    await(s.personas().hydrateFromCloud());
    EXPECT_EQ(names(), QStringList{"Kept"});
    s.state.container.invalidate(customPersonaRepositoryProvider);
    await(s.personas().hydrateFromCloud());
    EXPECT_EQ(names(), QStringList{"Kept"});

    await(s.personas().pushAllLocal());
    EXPECT_EQ(s.cloudCount(), 1);
    // Landed, so forgotten: the pending list is empty again.
    EXPECT_EQ(QJsonDocument::fromJson(s.state.preferences()
                                          .getString("repo.custom_agent_personas.pending_deletes.v1")
                                          .value_or("[]")
                                          .toUtf8())
                  .array()
                  .size(),
              0);
}

} // namespace custom_persona_store_test
