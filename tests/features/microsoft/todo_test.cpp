/*
 * Checks Microsoft To Do support from the Graph backend through the mock backend up to the agent
 * tools. The Graph tests script list and task routes, then look at the merged result and at the
 * recorded requests, because tasks live inside lists and each operation has to look those lists up
 * first. Two kinds of token trouble are kept apart: a missing token becomes an error text, while
 * an exception from the source reaches the caller. The tool tests swap the backend inside a
 * container and run the tools through it.
 */
#include "features/integrations/services/microsoft/todo_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"
#include "features/integrations/services/tools/microsoft/todo_tools.h"

#include "support/async.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <stdexcept>

namespace todo_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A failure of the secure store under the token source.
struct KeyringLocked : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Keeps the order of the listing, so a comparison checks the sequence as well as the members.
QStringList idsOf(const QList<TodoTask> &tasks) {
    QStringList ids;
    for (const auto &t : tasks) ids << t.id;
    return ids;
}

class TodoGraphTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Each call builds a new backend and destroys the previous one, so nothing carries over
    // between calls and an earlier reference must not be used again. Holding it in a member keeps
    // it alive while the awaited coroutine runs.
    RealTodoBackend &todo() {
        GraphSettings s;
        s.baseUrl = QUrl(server.baseUrl().toString() + QStringLiteral("/v1.0"));
        backend = std::make_unique<RealTodoBackend>(
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); }, s);
        return *backend;
    }
    // Sets up two lists with one task each. The id "L=1" must show up in paths as L%3D1, and the
    // second list has no name, which brings out the "Untitled" prefix.
    void twoLists() {
        server.route("GET", "/v1.0/me/todo/lists",
                     ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{{"id", "L=1"}, {"displayName", "Work"}},
                                                                            QJsonObject{{"id", "L2"}}}}})));
        server.route("GET", "/v1.0/me/todo/lists/L%3D1/tasks",
                     ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{
                                                                     {"id", "t1"},
                                                                     {"title", "Report"},
                                                                     {"status", "notStarted"},
                                                                     {"dueDateTime", QJsonObject{{"dateTime", "2026-04-14T22:30:00.0000000"}, {"timeZone", "UTC"}}},
                                                                     {"createdDateTime", "2026-04-10T08:00:00.1234567Z"}}}}})));
        // This task is completed, and the scripted server returns it whatever filter the request
        // carries.
        server.route("GET", "/v1.0/me/todo/lists/L2/tasks",
                     ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{{"id", "t2"}, {"title", "Milk"}, {"status", "completed"},
                                                                                        {"body", QJsonObject{{"content", "2 l"}}}}}}})));
    }

    ScriptedHttpServer server;
    std::unique_ptr<RealTodoBackend> backend;
};

TEST_F(TodoGraphTest, ListsEveryListInOrderWithItsNameAsPrefix) {
    twoLists();
    const auto r = await(todo().listTasks(false));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // Both tasks arrive although finished ones were not wanted: leaving them out is the job of the
    // query filter on the server, and the backend does not filter again.
    ASSERT_EQ(r.value->size(), 2);
    EXPECT_EQ(r.value->at(0).title, "[Work] Report");
    EXPECT_EQ(r.value->at(1).title, "[Untitled] Milk");
    EXPECT_TRUE(r.value->at(1).completed);
    EXPECT_EQ(r.value->at(1).notes, "2 l");
    // The date text has no offset, so its zone comes from the separate timeZone field. Comparing
    // in UTC keeps the check independent of the machine's zone.
    EXPECT_EQ(r.value->at(0).dueDateTime->toUTC(), QDateTime(QDate(2026, 4, 14), QTime(22, 30), Qt::UTC));
    for (const auto &req : server.requests()) {
        // The request for the lists themselves is passed over; the filter is expected on the task
        // requests.
        if (!req.path.endsWith("/tasks")) continue;
        EXPECT_EQ(QUrlQuery(req.url).queryItemValue("$filter", QUrl::FullyDecoded), "status ne 'completed'");
    }
    await(todo().listTasks(true));
    // The recorded requests pile up across both calls, so the last one belongs to the second
    // listing, which must ask without a filter.
    EXPECT_FALSE(QUrlQuery(server.requests().last().url).hasQueryItem("$filter"));
}

TEST_F(TodoGraphTest, AListWithoutIdFailsTheListing) {
    // One list without an id fails the entire listing instead of being skipped, so no partial
    // result is passed off as complete.
    server.route("GET", "/v1.0/me/todo/lists", ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{{"displayName", "X"}}}}})));
    EXPECT_EQ(*await(todo().listTasks(false)).error, "To Do API error: Task list without id");
}

TEST_F(TodoGraphTest, ASecureStoreFailureEscapesWhileNoTokenIsTheTokenText) {
    GraphSettings s;
    s.baseUrl = QUrl(server.baseUrl().toString() + QStringLiteral("/v1.0"));
    RealTodoBackend failing([]() -> QCoro::Task<std::optional<QString>> {
        throw KeyringLocked("keyring locked");
        // Never reached, but its presence makes the lambda a coroutine. The exception is therefore
        // stored in the task and surfaces when that is awaited, not when the source is called.
        co_return std::nullopt;
    }, s);
    // The exception keeps its own type and is not folded into the error field of a result.
    EXPECT_THROW(await(failing.listTasks(false)), KeyringLocked);
    EXPECT_THROW(await(failing.completeTask("t1")), KeyringLocked);
    RealTodoBackend missing([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, s);
    EXPECT_EQ(*await(missing.createTask("T", std::nullopt, std::nullopt)).error, "MS OAuth token missing.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TodoGraphTest, CreateWithoutListsSendsNoPost) {
    server.route("GET", "/v1.0/me/todo/lists", ScriptedResponse::json(200, json({{"value", QJsonArray{}}})));
    EXPECT_EQ(*await(todo().createTask("T", std::nullopt, std::nullopt)).error, "No task list found.");
    // The single request is the lookup of the lists; a second one would be the unwanted POST.
    ASSERT_EQ(server.requests().size(), 1);
}

TEST_F(TodoGraphTest, CreateGoesIntoTheFirstList) {
    twoLists();
    // Only the first list has a POST route, so a task sent to the other list would not get this
    // reply. The reply holds just an id, which means the title checked below comes from the
    // argument.
    server.route("POST", "/v1.0/me/todo/lists/L%3D1/tasks", ScriptedResponse::json(201, json({{"id", "new"}})));
    const QDateTime due(QDate(2026, 4, 20), QTime(0, 0));
    const auto r = await(todo().createTask("Call", "notes", due));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.value->id, "new");
    EXPECT_EQ(r.value->title, "Call");
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(body.value("dueDateTime").toObject().value("timeZone").toString(), "UTC");
    // Local midnight is sent as a UTC time, so the date can shift: two hours ahead of UTC, April
    // 20 at 00:00 becomes April 19 at 22:00. Computing the expected text from the same value keeps
    // the test valid in any zone.
    EXPECT_EQ(body.value("dueDateTime").toObject().value("dateTime").toString(), graphUtcText(due));
    EXPECT_EQ(body.value("body").toObject().value("contentType").toString(), "text");
}

TEST_F(TodoGraphTest, CompletingATaskOfTheSecondListPatchesItThere) {
    twoLists();
    // completeTask receives a task id without its list, so the backend has to find the list that
    // holds "t2" before it can address the PATCH.
    server.route("PATCH", "/v1.0/me/todo/lists/L2/tasks/t2", ScriptedResponse::json(200, "{}"));
    const auto r = await(todo().completeTask("t2"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // The PATCH reply is an empty object without a title, and the result carries this placeholder
    // instead.
    EXPECT_EQ(r.value->title, "(completed)");
    EXPECT_TRUE(r.value->completed);
    const RecordedRequest &patch = server.requests().last();
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(QJsonDocument::fromJson(patch.body).object().value("status").toString(), "completed");
    // No list holds this id, so the search ends in an error; just the prefix is fixed here.
    EXPECT_TRUE(await(todo().completeTask("nowhere")).error->startsWith("To Do API error: "));
}

TEST(TodoDemo, SeedListsCreatesAndCompletes) {
    ManualClock clock;
    MockTodoBackend demo(clock);
    // The finished seed task, td_done, is left out, and the other three keep their order.
    EXPECT_EQ(idsOf(*await(demo.listTasks(false)).value), (QStringList{"td_review", "td_dentist", "td_groceries"}));
    const auto all = *await(demo.listTasks(true)).value;
    EXPECT_EQ(all.size(), 4);
    // The due part shows the date without a time and is absent for a task that has no due date, as
    // in the last line.
    EXPECT_EQ(all[0].toListLine(), "[ ] [td_review] Review Q4 launch copy (due 2026-04-14)");
    EXPECT_EQ(all[3].toListLine(), "[x] [td_done] Submit timesheet");
    EXPECT_EQ(*await(demo.createTask("  ", std::nullopt, std::nullopt)).error, "Title required.");
    EXPECT_EQ(*await(demo.completeTask("td_nope")).error, "No task \"td_nope\".");
    EXPECT_TRUE(await(demo.completeTask("td_dentist")).value->completed);
}

// Runs the tools against a mock backend supplied by the container. The demo pointer is set when
// the factory runs, and it dies with the container that owns the backend.
class TodoToolsTest : public ::testing::Test {
protected:
    void use(bool withBackend) {
        container = std::make_unique<Container>();
        container->overrideWith(todoBackendProvider, [this, withBackend](Ref &) -> std::unique_ptr<TodoBackend> {
            if (!withBackend) return nullptr;
            auto b = std::make_unique<MockTodoBackend>(clock);
            demo = b.get();
            return b;
        });
    }
    ToolResult run(ToolExecutor &tool, OrderedJson input) {
        return await(tool.execute(ToolInvocation{Agent{}, std::move(input), ServiceReader(container.get())}));
    }
    ManualClock clock;
    std::unique_ptr<Container> container;
    MockTodoBackend *demo = nullptr;
};

TEST_F(TodoToolsTest, NotConnectedAndTypedArguments) {
    use(false);
    TodoListTasksTool list;
    EXPECT_EQ(run(list, OrderedJson::object()).text, "Microsoft To Do not connected.");
    TodoCreateTaskTool create;
    // The missing title is reported although no backend exists, so arguments are checked before
    // the connection.
    EXPECT_EQ(run(create, OrderedJson::object()).text, "Missing \"title\".");
    // The same tool objects go on working with the new container, because they are handed a reader
    // on each run.
    use(true);
    // The string "true" is not accepted as a boolean; a wrong type throws rather than being
    // converted.
    EXPECT_THROW(run(list, {{"include_completed", "true"}}), mstools::ArgumentTypeError);
    EXPECT_THROW(run(create, {{"title", "T"}, {"notes", 3}}), mstools::ArgumentTypeError);
}

TEST_F(TodoToolsTest, ListsCreatesAndCompletes) {
    use(true);
    TodoListTasksTool list;
    TodoCompleteTaskTool complete;
    EXPECT_EQ(run(complete, {{"id", "td_review"}}).text, "Task \"Review Q4 launch copy\" marked complete.");
    EXPECT_EQ(run(complete, {{"id", "td_dentist"}}).text, "Task \"Book dentist follow-up\" marked complete.");
    EXPECT_EQ(run(list, OrderedJson::object()).text, "1 tasks:\n[ ] [td_groceries] Buy groceries");

    TodoCreateTaskTool create;
    // The new id is generated, so only its "td_" prefix is compared.
    const ToolResult dated = run(create, {{"title", "Pay rent"}, {"due_date", "2026-05-01"}});
    EXPECT_TRUE(dated.text.startsWith("Task created: \"Pay rent\" (td_")) << dated.text.toStdString();
    // A date that cannot be parsed is dropped, and the task is still created without one.
    const ToolResult undated = run(create, {{"title", "Call mum"}, {"due_date", "soon"}});
    EXPECT_EQ(undated.kind, ToolResultKind::success);
    const auto tasks = *await(demo->listTasks(false)).value;
    // One seed task is still open and two were created, which makes three. New tasks come last, in
    // order of creation, so indexes 1 and 2 are the dated and the undated one.
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks[1].dueDateTime, QDateTime(QDate(2026, 5, 1), QTime(0, 0)));  // local midnight
    EXPECT_FALSE(tasks[2].dueDateTime);
}

} // namespace

} // namespace todo_test
