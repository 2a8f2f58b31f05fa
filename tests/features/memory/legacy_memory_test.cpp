/*
 * Runs the device's memory list and the demo team list through a real AppState and checks what
 * each one seeds, stores and reads back. A restart is played by closing one AppState and building
 * another in the same test, over the same temporary home. Some tests put raw JSON under a storage
 * key first, so the next state has to parse records the code itself might not write. The two lists
 * differ on one rule: an emptied personal list is seeded again at the next start, while a flag
 * keeps an emptied team list empty.
 */
#include "features/memory/services/legacy_memory.h"

#include "features/agents/app_state.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace legacy_memory_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Reads the raw stored JSON past the notifiers. A missing key, unparsable text and a stored "[]"
// all come back as an empty array, so an empty result alone does not prove that the key was
// written.
QJsonArray storedArray(AppState &state, const QString &key) {
    return QJsonDocument::fromJson(state.preferences().getString(key).value_or(QString()).toUtf8()).array();
}

QList<TeamMemoryEntry> teamList(AppState &state) {
    return await(state.read(teamMemoryRepositoryProvider).list());
}

class LegacyMemoryStore : public ::testing::Test {
protected:
    // Belongs to the fixture, so it outlives each AppState a test body builds; that is how a
    // second state finds what the first one stored.
    TempHome home;
};

} // namespace

TEST_F(LegacyMemoryStore, AnEmptyListIsSeededWithTwoSharedEntriesEachTimeItIsBuilt) {
    {
        AppState state;
        // The exact date comparisons below hold only if the clock gives this same time when the
        // list is built.
        const QDateTime now = state.clock->now();
        const QList<MemoryEntry> entries = state.read(memoryProvider).entries();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].agentId, "system");
        EXPECT_EQ(entries[0].content, "User prefers casual communication style");
        EXPECT_EQ(entries[0].type, MemoryType::preference);
        EXPECT_EQ(entries[0].createdAt, now.addSecs(-2 * 3600));
        EXPECT_EQ(entries[1].agentId, "system");
        EXPECT_EQ(entries[1].content, "App was set up for the first time");
        EXPECT_EQ(entries[1].type, MemoryType::fact);
        EXPECT_EQ(entries[1].createdAt, now);
        EXPECT_NE(entries[0].id, entries[1].id);
        // The entries are readable before their stored copy is sure to exist, so the test polls
        // for both records before it deletes anything.
        ASSERT_TRUE(spinUntil([&] { return storedArray(state, LegacyMemoryNotifier::kStorageKey).size() == 2; }));

        // The user deletes both: the stored list is empty.
        await(state.read(memoryProvider).deleteMemory(entries[0].id));
        // `entries` is a copy made before the first delete, so its second id is still valid here.
        await(state.read(memoryProvider).deleteMemory(entries[1].id));
        EXPECT_TRUE(state.read(memoryProvider).entries().isEmpty());
        EXPECT_TRUE(storedArray(state, LegacyMemoryNotifier::kStorageKey).isEmpty());
    }
    // The next launch seeds them again (the legacy list keeps no flag).
    AppState restarted;
    // A stored empty array is treated like no list at all.
    EXPECT_EQ(restarted.read(memoryProvider).entries().size(), 2);
}

TEST_F(LegacyMemoryStore, RecordsReadWithTheirDefaultsAndMalformedOnesAreSkipped) {
    {
        AppState state;
        // This state only writes the raw text and closes without reading the memory provider, so
        // the records reach the next state untouched.
        await(state.preferences().setString(
            LegacyMemoryNotifier::kStorageKey,
            R"([{"id":"m1","agentId":"a1","content":"No metadata","type":"mood","createdAt":1000},)"
            R"({"id":"m2","agentId":"a1","content":"Numbers in metadata","metadata":{"n":5}},)"
            R"({"id":"m3","agentId":"a1","content":"Kept","type":"boundary","metadata":{"k":"v"}}])"));
    }
    // Created before the state, so that the warnings logged while the list loads are captured.
    LogCapture logs;
    AppState state;
    const QList<MemoryEntry> entries = state.read(memoryProvider).entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].id, "m1");
    // The unknown type "mood" falls back to fact instead of costing the record its place.
    EXPECT_EQ(entries[0].type, MemoryType::fact);
    EXPECT_EQ(entries[0].metadata, OrderedJson::object());
    // Dates are stored as milliseconds since the epoch, so 1000 means one second past it.
    EXPECT_EQ(entries[0].createdAt, QDateTime::fromMSecsSinceEpoch(1000));
    // m2 is dropped whole because of the number 5 in its metadata. m3 has no createdAt and is
    // still kept, so a missing date does not make a record malformed.
    EXPECT_EQ(entries[1].id, "m3");
    EXPECT_EQ(entries[1].type, MemoryType::boundary);
    EXPECT_EQ(logs.lines().filter("loadList: skipping malformed record in repo.memory_entries.v1").size(), 1);
}

TEST_F(LegacyMemoryStore, TeamMemoryIsSeededOnceAndStaysEmptyOnceEmptied) {
    {
        AppState state;
        const QDateTime now = state.clock->now();
        const QList<TeamMemoryEntry> seeded = teamList(state);
        ASSERT_EQ(seeded.size(), 3);
        EXPECT_EQ(seeded[0].id, "tmem-1");
        EXPECT_EQ(seeded[0].content, "Company values: transparency, ownership, quality > speed.");
        EXPECT_EQ(seeded[0].type, MemoryType::fact);
        EXPECT_EQ(seeded[0].createdAt, now.addDays(-10));
        EXPECT_EQ(seeded[0].tags, QStringList({"onboarding", "culture"}));
        EXPECT_EQ(seeded[1].id, "tmem-2");
        EXPECT_EQ(seeded[1].type, MemoryType::preference);
        EXPECT_EQ(seeded[1].createdByUserId, "user-admin-sample");
        EXPECT_EQ(seeded[1].createdAt, now.addDays(-4));
        EXPECT_EQ(seeded[2].id, "tmem-3");
        EXPECT_EQ(seeded[2].type, MemoryType::boundary);
        EXPECT_EQ(seeded[2].createdByName, "Demo Owner");
        EXPECT_EQ(seeded[2].tags, QStringList({"pr", "social"}));
        for (const auto &e : seeded) EXPECT_EQ(e.workspaceId, "ws-demo");
        EXPECT_TRUE(state.store().hasFlag(MockTeamMemoryRepository::kSeededKey));
        const QJsonObject first = storedArray(state, MockTeamMemoryRepository::kStorageKey).first().toObject();
        // Pins the stored shape: a field added to or dropped from the JSON changes this count.
        EXPECT_EQ(first.keys().size(), 8);
        EXPECT_EQ(first["createdAt"].toInteger(), now.addDays(-10).toMSecsSinceEpoch());

        // The notifier that prompts and the recall tool read has them too.
        auto &notifier = state.read(teamMemoryProvider);
        // The notifier's entries are optional and have no value until its load ends. In the
        // failure message, -1 stands for that unloaded case.
        ASSERT_TRUE(spinUntil([&] { return notifier.entries().has_value() && !notifier.entries()->isEmpty(); }))
            << (notifier.entries() ? notifier.entries()->size() : -1) << " repo " << teamList(state).size();
        EXPECT_EQ(notifier.entries()->size(), 3);
    }
    {
        // A later start reads the stored list; then it is emptied.
        AppState state;
        EXPECT_EQ(teamList(state).size(), 3);
        // Only the list is overwritten. The seeded flag stays set, and that is what stops the next
        // state from adding the three entries again.
        await(state.preferences().setString(MockTeamMemoryRepository::kStorageKey, "[]"));
    }
    AppState state;
    EXPECT_TRUE(teamList(state).isEmpty());
}

TEST_F(LegacyMemoryStore, ATeamRecordWithANumberAmongItsTagsIsSkipped) {
    {
        AppState state;
        // t1 has a number among its tags and is lost as a whole, not just that tag. t2 has null
        // tags and an unknown type, and both fall back to defaults.
        await(state.preferences().setString(
            MockTeamMemoryRepository::kStorageKey,
            R"([{"id":"t1","workspaceId":"w","content":"Bad tags","createdByUserId":"u","createdByName":"U",)"
            R"("createdAt":1,"tags":["a",2]},)"
            R"({"id":"t2","workspaceId":"w","content":"No tags","type":"nonsense","createdByUserId":"u",)"
            R"("createdByName":"U","createdAt":1,"tags":null}])"));
    }
    AppState state;
    const QList<TeamMemoryEntry> entries = teamList(state);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].id, "t2");
    EXPECT_EQ(entries[0].type, MemoryType::fact);
    EXPECT_TRUE(entries[0].tags.isEmpty());
    // Not empty, so nothing was seeded.
    EXPECT_FALSE(state.store().hasFlag(MockTeamMemoryRepository::kSeededKey));
}

} // namespace legacy_memory_test
