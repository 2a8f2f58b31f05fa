/*
 * Tests delegated tasks from the single record up to the list of active ones. The record tests fix
 * the JSON form, what decoding forgives and what copyWith keeps. The store tests write through the
 * repository and look at the raw preferences text as well, to see that order survives a restart
 * and that an unknown id leaves the text alone. The notifier tests then move tasks between states,
 * with time taken from the state's clock, and check that the published list and the active tasks
 * follow the store.
 */
#include "features/agent_teams/repositories/delegated_task_repository.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"

#include "features/agents/app_state.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace delegated_task_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Has to be the key the repository itself uses. With another one storedText would give an empty
// text before and after a call, and the comparisons for unknown ids would prove nothing.
const QString kKey = QStringLiteral("repo.delegated_tasks.v1");

DelegatedTask task(const QString &id, const QString &to, DelegatedTaskStatus status = DelegatedTaskStatus::pending,
                   const QString &from = QStringLiteral("agent-a")) {
    DelegatedTask t;
    t.id = id;
    t.fromAgentId = from;
    t.toAgentId = to;
    t.description = QStringLiteral("Task ") + id;
    t.status = status;
    // A fixed time in whole milliseconds, so the JSON text can be compared literally and a round
    // trip loses nothing.
    t.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    return t;
}

class DelegatedTaskTest : public TempHomeTest {
protected:
    DelegatedTaskRepository &repository() { return state.read(delegatedTaskRepositoryProvider); }
    DelegatedTaskListNotifier &list() { return state.read(delegatedTaskListProvider); }
    QString storedText() { return state.preferences().getString(kKey).value_or(QString()); }
    DelegatedTask stored(const QString &id) {
        for (const auto &t : await(repository().getAll()))
            if (t.id == id) return t;
        // Records a failure without ending the test, as the fatal checks cannot be used in a
        // function that returns a value. The empty task below then lets the caller go on.
        ADD_FAILURE() << "no task " << id.toStdString();
        return {};
    }

    // Google Test builds a new fixture object for each test, so no test sees the state held by
    // another.
    AppState state;
};

} // namespace

TEST(DelegatedTaskRecord, JsonKeysAndNulls) {
    // An absent result or completion time is written as null and its key stays. The exact text
    // also fixes the order of the keys.
    const auto t = task("t1", "agent-b");
    EXPECT_EQ(toCompactText(t.toJson()),
              R"({"id":"t1","fromAgentId":"agent-a","toAgentId":"agent-b","description":"Task t1",)"
              R"("status":"pending","result":null,"createdAt":1700000000000,"completedAt":null})");
    const auto done = t.copyWith(DelegatedTaskStatus::completed, QString("ok"), QDateTime::fromMSecsSinceEpoch(5));
    EXPECT_EQ(DelegatedTask::fromJson(QJsonDocument::fromJson(toCompactText(done.toJson()).toUtf8()).object()), done);
}

// An argument left out of copyWith means "keep", so a result can be replaced through it but not
// taken away.
TEST(DelegatedTaskRecord, CopyNeverClearsResultOrCompletion) {
    const auto done =
        task("t1", "b").copyWith(DelegatedTaskStatus::completed, QString("first"), QDateTime::fromMSecsSinceEpoch(5));
    const auto again = done.copyWith(DelegatedTaskStatus::accepted);
    EXPECT_EQ(again.status, DelegatedTaskStatus::accepted);
    EXPECT_EQ(again.result, "first");
    EXPECT_EQ(again.completedAt, QDateTime::fromMSecsSinceEpoch(5));
    EXPECT_EQ(again.id, "t1");
    EXPECT_EQ(again.description, "Task t1");
}

TEST(DelegatedTaskRecord, LenientAndStrictFields) {
    struct Case {
        const char *json;
        bool decodes;
        // These defaults are also what the decoder gives for a field that is absent, so short rows
        // need not name them.
        DelegatedTaskStatus status = DelegatedTaskStatus::pending;
        const char *description = "";
    };
    // The three ids must be texts, or decoding throws. The status is forgiving: absent, the
    // unknown "done" and the number 3 all become pending. A description may be absent or null,
    // which gives an empty text, but 5 throws, as does false for the result.
    const Case cases[] = {
        {R"({"id":"a","fromAgentId":"f","toAgentId":"t"})", true},
        {R"({"id":"a","fromAgentId":"f","toAgentId":"t","description":null,"status":"done"})", true},
        {R"({"id":"a","fromAgentId":"f","toAgentId":"t","status":"failed","description":"x"})", true,
         DelegatedTaskStatus::failed, "x"},
        {R"({"id":"a","fromAgentId":"f","toAgentId":"t","status":3})", true},
        {R"({"id":1,"fromAgentId":"f","toAgentId":"t"})", false},
        {R"({"id":"a","toAgentId":"t"})", false},
        {R"({"id":"a","fromAgentId":"f","toAgentId":[]})", false},
        {R"({"id":"a","fromAgentId":"f","toAgentId":"t","description":5})", false},
        {R"({"id":"a","fromAgentId":"f","toAgentId":"t","result":false})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto object = QJsonDocument::fromJson(c.json).object();
        if (!c.decodes) {
            EXPECT_THROW(DelegatedTask::fromJson(object), std::exception);
            continue;
        }
        const auto t = DelegatedTask::fromJson(object);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.description, c.description);
        EXPECT_FALSE(t.result);
    }
}

TEST(DelegatedTaskRecord, Dates) {
    // Read before decoding, because a createdAt that is neither number nor text is replaced by a
    // time that must not lie before this one.
    const QDateTime before = QDateTime::currentDateTime();
    auto read = [](const char *json) { return DelegatedTask::fromJson(QJsonDocument::fromJson(json).object()); };
    const auto fromInt = read(R"({"id":"a","fromAgentId":"f","toAgentId":"t","createdAt":1000,"completedAt":2000})");
    EXPECT_EQ(fromInt.createdAt, QDateTime::fromMSecsSinceEpoch(1000));
    EXPECT_EQ(fromInt.completedAt, QDateTime::fromMSecsSinceEpoch(2000));
    const auto fromText = read(R"({"id":"a","fromAgentId":"f","toAgentId":"t","createdAt":"2026-03-01T10:00:00Z"})");
    EXPECT_EQ(fromText.createdAt.toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    // The same value is treated differently in the two fields: createdAt always needs a time and
    // gets a substitute, while completedAt stays empty, as for a task not yet finished.
    const auto fromBool = read(R"({"id":"a","fromAgentId":"f","toAgentId":"t","createdAt":true,"completedAt":true})");
    EXPECT_GE(fromBool.createdAt, before);
    EXPECT_FALSE(fromBool.completedAt);
}

TEST_F(DelegatedTaskTest, StoreKeepsOrderAndPersistsAcrossRestart) {
    await(repository().create(task("1", "A")));
    await(repository().create(task("2", "A", DelegatedTaskStatus::completed)));
    await(repository().create(task("3", "B", DelegatedTaskStatus::accepted)));
    await(repository().create(task("4", "A", DelegatedTaskStatus::accepted)));
    await(repository().create(task("5", "A", DelegatedTaskStatus::failed)));

    auto ids = [](const QList<DelegatedTask> &ts) {
        QStringList out;
        for (const auto &t : ts) out << t.id;
        return out;
    };
    // Pending here covers accepted tasks too: of A's tasks 1 is pending and 4 accepted, while 2 is
    // completed and 5 failed. Task 3 is open but belongs to B.
    EXPECT_EQ(ids(await(repository().getPendingForAgent("A"))), (QStringList{"1", "4"}));
    EXPECT_EQ(ids(await(repository().getPendingForAgent("B"))), (QStringList{"3"}));
    EXPECT_TRUE(await(repository().getPendingForAgent("C")).isEmpty());

    // A fresh process reads the same list from the preferences file.
    const auto before = await(repository().getAll());
    // The first container is given up before the second state is made, so the list below has to
    // come from what was stored.
    state.container.dispose();
    AppState restarted;
    EXPECT_EQ(await(restarted.read(delegatedTaskRepositoryProvider).getAll()), before);
}

TEST_F(DelegatedTaskTest, MalformedStoredRecordsAreSkipped) {
    // One good record, one element that is no object and one record whose toAgentId is a number.
    // Each bad element is skipped by itself, so the good one survives. The text is stored before
    // this test first asks for the repository.
    await(state.preferences().setString(
        kKey, R"([{"id":"ok","fromAgentId":"f","toAgentId":"t"},7,{"id":"bad","fromAgentId":"f","toAgentId":9}])"));
    LogCapture logs;
    const auto all = await(repository().getAll());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].id, "ok");
    EXPECT_TRUE(logs.contains("[WARN] [JsonStore] loadList: skipping non-map element in repo.delegated_tasks.v1"))
        << logs.lines().join('\n').toStdString();
}

TEST_F(DelegatedTaskTest, UpdateOfUnknownIdChangesNothing) {
    await(repository().create(task("1", "A")));
    const QString text = storedText();
    // An update does not insert: the task with the unknown id is dropped and the list still has
    // one entry.
    await(repository().update(task("nope", "A", DelegatedTaskStatus::completed)));
    EXPECT_EQ(storedText(), text);
    EXPECT_EQ(await(repository().getAll()).size(), 1);
}

TEST_F(DelegatedTaskTest, NotifierMovesTasksAndReloads) {
    // Awaited first, so that the state holds a value and the checks below may dereference it.
    await(list().reload());
    ASSERT_TRUE(list().state().value());
    EXPECT_TRUE(list().state().value()->isEmpty());

    await(list().createTask(task("1", "A")));
    ASSERT_EQ(list().state().value()->size(), 1);
    EXPECT_TRUE(storedText().contains(R"("result":null)"));

    // The clock moves only when the test advances it, so the completion time can be compared
    // exactly with t0.
    const QDateTime t0 = state.clock->now();
    await(list().completeTask("1", "first answer"));
    EXPECT_EQ(stored("1").result, "first answer");
    EXPECT_EQ(stored("1").completedAt, t0);

    // Completing again replaces result and time; accepting keeps both.
    state.clock->advance(std::chrono::minutes(1));
    await(list().completeTask("1", "second answer"));
    EXPECT_EQ(stored("1").result, "second answer");
    EXPECT_EQ(stored("1").completedAt, t0.addSecs(60));
    // Accepting a completed task is allowed and changes the status alone. The result and the time
    // of 60 seconds after t0 stay, since acceptTask has no new ones to give.
    await(list().acceptTask("1"));
    EXPECT_EQ(stored("1").status, DelegatedTaskStatus::accepted);
    EXPECT_EQ(stored("1").result, "second answer");
    EXPECT_EQ(stored("1").completedAt, t0.addSecs(60));

    state.clock->advance(std::chrono::minutes(1));
    await(list().failTask("1", "Error: boom"));
    EXPECT_EQ(stored("1").status, DelegatedTaskStatus::failed);
    EXPECT_EQ(stored("1").result, "Error: boom");
    // Two advances of one minute each make 120 seconds. Failing a task stamps the time and
    // replaces the result, just as completing it does.
    EXPECT_EQ(stored("1").completedAt, t0.addSecs(120));
    // The published list must hold the same record as the store, or the two have drifted apart.
    EXPECT_EQ(list().state().value()->at(0), stored("1"));

    // An unknown id publishes nothing.
    int published = 0;
    // Connected after the changes above, so the count covers the two calls with an unknown id and
    // nothing earlier.
    QObject::connect(&list(), &AsyncNotifierBase::stateChanged, [&] { ++published; });
    const QString text = storedText();
    await(list().acceptTask("nope"));
    await(list().completeTask("nope", "x"));
    EXPECT_EQ(published, 0);
    EXPECT_EQ(storedText(), text);
}

TEST_F(DelegatedTaskTest, ActiveTasksFollowTheList) {
    // Read once and kept: the same object has to show the later changes whenever tasks() is called
    // again.
    auto &active = state.read(activeTasksProvider);
    EXPECT_TRUE(active.tasks().isEmpty());  // before the first load

    // One written straight into the store (as a workflow does) shows at the next reload.
    await(repository().create(task("1", "A")));
    // Creating task 2 reloads the list and so brings in task 1. Task 2 itself is already completed
    // and is left out, which leaves 1 and 3.
    await(list().createTask(task("2", "A", DelegatedTaskStatus::completed)));
    await(list().createTask(task("3", "B", DelegatedTaskStatus::accepted)));
    ASSERT_EQ(active.tasks().size(), 2);
    EXPECT_EQ(active.tasks()[0].id, "1");
    EXPECT_EQ(active.tasks()[1].id, "3");

    // Completing a task takes it off the active list without a reload called from here; the
    // accepted task 3 stays.
    await(list().completeTask("1", "done"));
    ASSERT_EQ(active.tasks().size(), 1);
    EXPECT_EQ(active.tasks()[0].id, "3");
}

} // namespace delegated_task_test
