/*
 * Exercises custom skills at three levels: the free function that reorders steps, the repository
 * that keeps the whole list as one JSON string in preferences, and the list notifier that edits
 * skills through that repository. The storage tests run in a temporary home. A restart is imitated
 * either by a second AppState over the same home or by invalidating the repository provider and
 * reloading the list. Repository and list calls are awaited one by one, so each edit works on the
 * result of the one before.
 */
#include "features/skills/models/custom_skill.h"
#include "features/skills/repositories/custom_skill_repository.h"
#include "features/skills/viewmodels/custom_skill_list_notifier.h"

#include "features/agents/app_state.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace custom_skill_store_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

class CustomSkillStoreTest : public TempHomeTest {};

// Gives an empty string when the key was never written, which then parses as an empty array.
QString stored(AppState &state) {
    return state.preferences().getString(MockCustomSkillRepository::kStorageKey).value_or("");
}
void store(AppState &state, const QString &json) {
    await(state.preferences().setString(MockCustomSkillRepository::kStorageKey, json));
}
QStringList names(const QList<SkillStep> &steps) {
    QStringList out;
    for (const auto &s : steps) out << s.name;
    return out;
}

} // namespace

TEST(SkillSteps, Reorder) {
    QList<SkillStep> abc;
    for (const char *n : {"A", "B", "C"}) {
        SkillStep s;
        s.id = s.name = n;
        abc << s;
    }
    // `to` is a gap counted before the step is taken out. Moving 0 to 3 removes A, the gap becomes
    // 2, and the result is B, C, A; moving 0 to 1 therefore changes nothing. A `to` out of range
    // is clamped to the nearest end, while a `from` out of range leaves the list as it was.
    const struct {
        int from, to;
        QStringList expected;
    } cases[] = {{0, 3, {"B", "C", "A"}}, {2, 0, {"C", "A", "B"}}, {0, 1, {"A", "B", "C"}},
                 {1, 99, {"A", "C", "B"}}, {5, 0, {"A", "B", "C"}}, {-1, 0, {"A", "B", "C"}}, {2, -4, {"C", "A", "B"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        EXPECT_EQ(names(reorderSkillSteps(abc, c.from, c.to)), c.expected);
    }
}

// What loads, what is skipped and how it is written back.
TEST_F(CustomSkillStoreTest, LoadsStrictlyAndWritesBackInItsOwnForm) {
    AppState state;
    // Must exist before the skills are loaded, or the message about the unknown step type would
    // not be captured.
    LogCapture logs;
    // An unknown step type or a param that is not a string drops the whole skill. Smaller faults
    // cost only the piece: "hourly" falls back to manual, and the text branch, the 5 and "not a
    // step" are left out. That takes "ok" from four steps to three, and from two branches to one.
    store(state, R"([
        {"id":"bad-type","name":"x","steps":[{"type":"Action","id":"1","name":"a"}]},
        {"id":"bad-param","name":"x","steps":[{"type":"action","id":"1","name":"a","params":{"n":3}}]},
        {"id":"ok","name":"Good","createdAt":"2024-03-01T10:00:00","steps":[
            {"type":"trigger","id":"t","name":"T","kind":"hourly"},
            {"type":"action","id":"a","name":"A","actionId":"web_search","params":{"n":"3"}},
            {"type":"branch","id":"b","name":"B","branches":["text",[{"type":"output","id":"o","name":"O"}, 5]]},
            "not a step"]}
    ])");
    auto &repo = state.read(customSkillRepositoryProvider);
    const QList<CustomSkill> all = await(repo.getAll());
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(logs.containsPart("Unknown SkillStep type: Action")) << logs.lines().join('\n').toStdString();
    const CustomSkill &skill = all[0];
    EXPECT_EQ(skill.iconName, "build_circle");
    ASSERT_EQ(skill.steps.size(), 3);
    EXPECT_TRUE(skill.steps[0].enabled);
    EXPECT_EQ(skill.steps[0].triggerKind, TriggerKind::manual);
    ASSERT_EQ(skill.steps[2].branches.size(), 1);
    EXPECT_EQ(skill.steps[2].branches[0].size(), 1);
    // The text has no offset, so it is read as local time on both sides and the test doesn't
    // depend on the machine's time zone.
    EXPECT_EQ(skill.createdAt, QDateTime::fromString("2024-03-01T10:00:00", Qt::ISODate));

    // Saving one skill rewrites the whole list from what was loaded.
    await(repo.update(skill));
    const QJsonArray written = QJsonDocument::fromJson(stored(state).toUtf8()).array();
    ASSERT_EQ(written.size(), 1);  // the skipped skills are gone for good
    // The keys come out sorted because QJsonObject orders them by name; toJson below keeps its own
    // order instead. The unknown kind has now become "manual" in storage too.
    EXPECT_EQ(toCompactText(fromQJson(written[0].toObject()["steps"].toArray()[0])),
              R"({"config":{},"enabled":true,"id":"t","kind":"manual","name":"T","type":"trigger"})");
    EXPECT_EQ(written[0].toObject()["createdAt"].toInteger(), skill.createdAt.toMSecsSinceEpoch());
    EXPECT_TRUE(toCompactText(skill.toJson())
                    .startsWith(R"({"id":"ok","name":"Good","description":"","iconName":"build_circle","steps":[)"));
    EXPECT_EQ(toCompactText(skill.steps[2].toJson()),
              R"({"type":"branch","id":"b","name":"B","enabled":true,"branches":[[{"type":"output","id":"o",)"
              R"("name":"O","enabled":true,"channel":"chat","template":""}]]})");
}

TEST_F(CustomSkillStoreTest, RepositoryOperationsAndRestart) {
    {
        // The inner block destroys this state before the next one is made, so the second can find
        // the skill only in what was written to the temporary home.
        AppState state;
        auto &repo = state.read(customSkillRepositoryProvider);
        CustomSkill a;
        a.id = "a";
        a.name = "A";
        a.createdAt = QDateTime::fromMSecsSinceEpoch(1000);
        await(repo.create(a));
        CustomSkill unknown = a;
        unknown.id = "zzz";
        try {
            await(repo.update(unknown));
            ADD_FAILURE() << "updated an unknown id";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Custom skill not found");
        }
        // Removing an unknown id is quietly accepted, whereas updating one throws.
        await(repo.remove("nothing"));
        EXPECT_EQ(await(repo.getAll()).size(), 1);
        EXPECT_FALSE(await(repo.get("zzz")));
    }
    AppState restarted;
    const auto all = await(restarted.read(customSkillRepositoryProvider).getAll());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].createdAt.toMSecsSinceEpoch(), 1000);
}

TEST_F(CustomSkillStoreTest, ListEdits) {
    AppState state;
    auto &list = state.read(customSkillListProvider);
    EXPECT_FALSE(list.byId("x"));
    const CustomSkill first = await(list.createEmpty());
    const CustomSkill second = await(list.createEmpty());
    // The clock stands still here, as the createdAt check below shows, so ids must differ even for
    // skills made at the same moment.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.name, "Untitled skill");
    EXPECT_EQ(first.createdAt, state.clock->now());
    ASSERT_TRUE(list.byId(first.id));

    for (auto type : {SkillStepType::trigger, SkillStepType::condition, SkillStepType::action, SkillStepType::output})
        await(list.addStep(first.id, type));
    // This is a copy and doesn't follow later edits, which is why it is read again after them.
    CustomSkill skill = *list.byId(first.id);
    EXPECT_EQ(names(skill.steps), (QStringList{"New trigger", "New condition", "New action", "New output"}));
    EXPECT_EQ(skill.steps[3].channel, OutputChannel::chat);

    SkillStep edited = skill.steps[1];
    edited.expression = "n > 1 ";
    await(list.updateStep(first.id, edited.rename("Gate")));
    SkillStep stranger = edited;
    // An update finds its step by id, so one with an unknown id is ignored rather than added. The
    // remove after it and the edit of skill "unknown" also change nothing.
    stranger.id = "elsewhere";
    await(list.updateStep(first.id, stranger));
    await(list.removeStep(first.id, "inside-a-branch"));
    // With four steps, 4 is the gap after the last one, so the trigger moves to the end.
    await(list.reorderSteps(first.id, 0, 4));
    // An empty string counts as a value: the name really becomes empty and doesn't return to
    // "Untitled skill".
    await(list.updateMeta(first.id, QString(""), std::nullopt));
    await(list.updateMeta("unknown", QString("x"), QString("y")));
    skill = *list.byId(first.id);
    EXPECT_EQ(names(skill.steps), (QStringList{"Gate", "New action", "New output", "New trigger"}));
    EXPECT_EQ(skill.steps[0].expression, "n > 1 ");
    EXPECT_EQ(skill.name, "");

    await(list.deleteSkill(second.id));
    EXPECT_EQ(list.state().value()->size(), 1);

    // A restart reads the same skill from the same file.
    state.container.invalidate(customSkillRepositoryProvider);
    auto &reloaded = state.read(customSkillListProvider);
    await(reloaded.reload());
    EXPECT_EQ(*reloaded.byId(first.id), skill);
}

} // namespace custom_skill_store_test
