/*
 * Exercises Teams and Planner support at three levels: the Graph backends against a scripted local
 * HTTP server, the mock backends on their own, and the agent tools on top of the mocks. A Graph
 * test registers its routes first, builds a backend from a token source and settings that point at
 * the server, awaits one call, then checks both the result and the requests the server recorded.
 * The tool tests put mock backends, or null, into a container that the tools read through a
 * ServiceReader. Results carry an error text or a value, so which of the two is set is itself part
 * of what is tested.
 */
#include "features/integrations/services/microsoft/planner_backend.h"
#include "features/integrations/services/microsoft/teams_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"
#include "features/integrations/services/tools/microsoft/teams_planner_tools.h"

#include "support/async.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace teams_planner_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The coroutine reads value from the lambda object, not from its own frame, so whoever holds the
// source must keep it alive until the task has finished. Passing std::nullopt plays the case of no
// token at all.
GraphTokenSource token(std::optional<QString> value = QStringLiteral("tok")) {
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
}

class GraphServerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with a server that
    // is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Call it after SetUp, because the address comes from the listening server. The suffix added
    // here is why the routes below start with /v1.0.
    GraphSettings settings() const {
        GraphSettings s;
        s.baseUrl = QUrl(server.baseUrl().toString() + QStringLiteral("/v1.0"));
        return s;
    }
    ScriptedHttpServer server;
};

using TeamsGraphTest = GraphServerTest;
using PlannerGraphTest = GraphServerTest;

TEST(TeamsChannelIds, SplitIntoExactlyTwoNonEmptyParts) {
    // One bar separates the team part from the channel part. "a|b|c" has three parts and "team|"
    // an empty second one, so neither yields a pair.
    EXPECT_EQ(splitTeamsChannelId("team|19:abc@thread.tacv2"), std::make_pair(QString("team"), QString("19:abc@thread.tacv2")));
    for (const char *bad : {"a|b|c", "|chan", "team|", "plain", ""})
        EXPECT_FALSE(splitTeamsChannelId(QString::fromUtf8(bad))) << bad;
}

TEST_F(TeamsGraphTest, PostingChecksTokenTextAndIdBeforeAnyRequest) {
    RealTeamsBackend noToken(token(std::nullopt), settings());
    // Token, text and id are all wrong in this call, and the token is the one reported, which
    // fixes it as the first check.
    EXPECT_EQ(*await(noToken.postMessage("bad", "  ")).error, "MS OAuth token missing.");
    RealTeamsBackend teams(token(), settings());
    // The id "t|c" is well formed, so the blank text is the sole reason to refuse.
    EXPECT_EQ(*await(teams.postMessage("t|c", " \n ")).error, "Message text required.");
    EXPECT_EQ(*await(teams.postMessage("a|b|c", "hi")).error,
              QString::fromUtf8("Invalid channel id \"a|b|c\". Call teams_list_channels first and pass one of the "
                                "returned ids unchanged \u2014 they encode both the team and channel Graph."));
    EXPECT_TRUE(await(teams.postMessage("|c", "hi")).error->startsWith("Invalid channel id"));
    // Each refusal above was decided locally: a single recorded request would mean that a check
    // came too late.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TeamsGraphTest, PostGoesToTheTeamsChannelWithTrimmedText) {
    // The ids are percent-encoded as path segments: "T/1" becomes T%2F1 and "19:x" becomes 19%3Ax.
    // A raw slash would split the team id into two segments and miss this route.
    server.route("POST", "/v1.0/teams/T%2F1/channels/19%3Ax/messages", ScriptedResponse::json(201, json({{"id", "m7"}})));
    RealTeamsBackend teams(token(), settings());
    const auto r = await(teams.postMessage("T/1|19:x", "  hello  "));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.value->id, "m7");
    // The text sits two levels down, in a "body" object inside the JSON body of the request.
    const QJsonObject body = QJsonDocument::fromJson(server.requests()[0].body).object().value("body").toObject();
    EXPECT_EQ(body.value("content").toString(), "hello");
    EXPECT_EQ(body.value("contentType").toString(), "text");
}

TEST_F(TeamsGraphTest, ListsChannelsOfTheFirstTwentyTeams) {
    QJsonArray teams;
    for (int i = 1; i <= 25; ++i) teams.append(QJsonObject{{"id", QString("t%1").arg(i)}, {"displayName", QString("Team %1").arg(i)}});
    server.route("GET", "/v1.0/me/joinedTeams", ScriptedResponse::json(200, json({{"value", teams}})));
    // Teams 21 to 25 get working routes too, so a backend that went past twenty would receive
    // valid channels and be caught by the counts below.
    for (int i = 1; i <= 25; ++i)
        server.route("GET", QString("/v1.0/teams/t%1/channels").arg(i).toUtf8(),
                     ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{{"id", "c"}, {"displayName", "General"},
                                                                                      {"memberCount", i}}}}})));
    RealTeamsBackend backend(token(), settings());
    const auto r = await(backend.listChannels());
    ASSERT_FALSE(r.error) << r.error->toStdString();
    ASSERT_EQ(r.value->size(), 20);
    // Each team has a channel with the id "c"; the team prefix is what keeps the returned ids
    // distinct.
    EXPECT_EQ(r.value->at(0).id, "t1|c");
    // Index 19 is the team made with i = 20, which is also where its member count of 20 comes
    // from.
    EXPECT_EQ(r.value->at(19).displayName, "Team 20 / General");
    EXPECT_EQ(r.value->at(19).memberCount, 20);
    // A description missing from the reply stays unset instead of turning into an empty string.
    EXPECT_FALSE(r.value->at(0).description);
    // One request for the joined teams plus one for each of twenty teams makes 21. Without the
    // limit it would be 26.
    EXPECT_EQ(server.requests().size(), 21);
}

TEST(TeamsDemo, PostsByTheLastIdPart) {
    ManualClock clock;
    MockTeamsBackend demo(clock);
    EXPECT_EQ(*await(demo.postMessage("tch_product", "   ")).error, "Message text required.");
    // The mock looks up what follows the bar and ignores the team part, so an unknown team is
    // accepted here.
    ASSERT_FALSE(await(demo.postMessage("whatever|tch_product", "Ship it")).error);
    EXPECT_EQ(demo.posted().last().channelId, "tch_product");
    // The error quotes the id as the caller gave it, with its prefix, not the shortened form used
    // for the lookup.
    EXPECT_EQ(*await(demo.postMessage("x|tch_nope", "Hi")).error, "No channel \"x|tch_nope\".");
}

TEST_F(PlannerGraphTest, UpdateSendsTheEtagAsIfMatch) {
    // An update takes two requests: a GET that supplies the current etag, then a PATCH that sends
    // it back unchanged, quotes and W/ prefix included.
    server.route("GET", "/v1.0/planner/tasks/p1", ScriptedResponse::json(200, R"({"@odata.etag":"W/\"JzEtVGFzaw==\""})"));
    // A 204 reply has no body, so the returned task cannot take its fields from it.
    server.route("PATCH", "/v1.0/planner/tasks/p1", ScriptedResponse::text(204, ""));
    RealPlannerBackend planner(token(), settings());
    const auto r = await(planner.updateTask("p1", std::nullopt, true, std::nullopt, "New"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    const RecordedRequest &patch = server.requests().last();
    EXPECT_EQ(patch.header("If-Match"), "W/\"JzEtVGFzaw==\"");
    const QJsonObject body = QJsonDocument::fromJson(patch.body).object();
    // Completion travels as a percentage: true is sent as 100, and the next test shows false sent
    // as 0.
    EXPECT_EQ(body.value("percentComplete").toInt(), 100);
    EXPECT_EQ(body.value("title").toString(), "New");
    EXPECT_TRUE(r.value->completed);
    // No priority is passed in and neither reply names one, so medium is the fallback.
    EXPECT_EQ(r.value->priority, PlannerTaskPriority::medium);
}

TEST_F(PlannerGraphTest, WithoutEtagIfMatchIsAStarAndARefusalIsAnError) {
    // An empty object has no etag. The PATCH then carries a star, which in HTTP matches whatever
    // version currently exists.
    server.route("GET", "/v1.0/planner/tasks/p2", ScriptedResponse::json(200, "{}"));
    server.route("PATCH", "/v1.0/planner/tasks/p2",
                 ScriptedResponse::json(412, R"({"error":{"code":"PreconditionFailed","message":"The etag does not match."}})"));
    RealPlannerBackend planner(token(), settings());
    const auto r = await(planner.updateTask("p2", std::nullopt, false, std::nullopt, std::nullopt));
    // The text joins the HTTP status with the code and message from the error object in the reply.
    EXPECT_EQ(*r.error, "Planner API error: HTTP 412 \u2014 PreconditionFailed: The etag does not match.");
    const RecordedRequest &patch = server.requests().last();
    EXPECT_EQ(patch.header("If-Match"), "*");
    // The default of -1 tells a missing field from a real 0; a plain toInt() would give 0 for both
    // and the check would prove nothing.
    EXPECT_EQ(QJsonDocument::fromJson(patch.body).object().value("percentComplete").toInt(-1), 0);
}

TEST_F(PlannerGraphTest, ListDropsFinishedTasksAndCreateNeedsAPlan) {
    // Task "a" at 50 percent still counts as open, while "b" at 100 is finished and appears only
    // when finished tasks are asked for.
    server.route("GET", "/v1.0/me/planner/tasks",
                 ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{{"id", "a"}, {"percentComplete", 50}},
                                                                        QJsonObject{{"id", "b"}, {"percentComplete", 100}}}}})));
    server.route("GET", "/v1.0/me/planner/plans", ScriptedResponse::json(200, json({{"value", QJsonArray{}}})));
    RealPlannerBackend planner(token(), settings());
    const auto open = await(planner.listTasks(false));
    ASSERT_EQ(open.value->size(), 1);
    EXPECT_FALSE(open.value->at(0).completed);
    EXPECT_EQ(await(planner.listTasks(true)).value->size(), 2);
    EXPECT_EQ(*await(planner.createTask("T", std::nullopt, std::nullopt, PlannerTaskPriority::low)).error,
              "No Planner plans found.");
    // With an empty plan list, createTask gives up after looking for a plan and before it sends
    // the task.
    for (const auto &req : server.requests()) EXPECT_NE(req.method, "POST");
}

TEST(PlannerDemo, SeedLinesAndPartialUpdate) {
    ManualClock clock;
    MockPlannerBackend demo(clock);
    const auto all = *await(demo.listTasks(true)).value;
    EXPECT_EQ(all[0].toListLine(), "[ ] [pl_launch] Ship v2 launch (urgent) in In Progress");
    EXPECT_EQ(all[3].toListLine(), "[x] [pl_done] Set up CI pipeline (medium) in Done");
    // Only completion is passed, so title, priority and bucket must survive. The task is ticked
    // yet stays in To Do: completing it does not move it to Done.
    const auto done = await(demo.updateTask("pl_docs", std::nullopt, true, std::nullopt, std::nullopt));
    EXPECT_EQ(done.value->toListLine(), "[x] [pl_docs] Update API docs (important) in To Do");
    EXPECT_EQ(plannerPriorityText(PlannerTaskPriority::urgent), "PlannerTaskPriority.urgent");
}

// Connects the tools to mock backends through provider overrides. The planner pointer is filled in
// by the factory, so it stays null until the container has built the backend; tests use it after a
// tool has run.
class TeamsPlannerToolsTest : public ::testing::Test {
protected:
    void use(bool withBackends) {
        container = std::make_unique<Container>();
        container->overrideWith(plannerBackendProvider, [this, withBackends](Ref &) -> std::unique_ptr<PlannerBackend> {
            // A null backend is how the tools learn that the service is not connected.
            if (!withBackends) return nullptr;
            auto b = std::make_unique<MockPlannerBackend>(clock);
            // The raw pointer is taken before ownership passes on, and is valid only as long as
            // the container keeps that backend.
            planner = b.get();
            return b;
        });
        container->overrideWith(teamsBackendProvider, [this, withBackends](Ref &) -> std::unique_ptr<TeamsBackend> {
            if (!withBackends) return nullptr;
            return std::make_unique<MockTeamsBackend>(clock);
        });
    }
    // Needs a prior use(), since the reader is made from the current container. A default Agent is
    // enough for these tools.
    ToolResult run(ToolExecutor &tool, OrderedJson input) {
        return await(tool.execute(ToolInvocation{Agent{}, std::move(input), ServiceReader(container.get())}));
    }
    ManualClock clock;
    std::unique_ptr<Container> container;
    MockPlannerBackend *planner = nullptr;
};

TEST_F(TeamsPlannerToolsTest, NotConnectedTexts) {
    use(false);
    TeamsListChannelsTool channels;
    EXPECT_EQ(run(channels, OrderedJson::object()).text, "Teams not connected.");
    PlannerListTasksTool tasks;
    EXPECT_EQ(run(tasks, OrderedJson::object()).text, "Microsoft Planner not connected.");
    TeamsPostMessageTool post;
    // The argument is checked before the connection: there is no backend here either, yet the
    // missing text is what gets reported.
    EXPECT_EQ(run(post, {{"channel_id", "c"}}).text, "Missing \"text\".");
}

TEST_F(TeamsPlannerToolsTest, ChannelLinesAndPosting) {
    use(true);
    TeamsListChannelsTool channels;
    const ToolResult listed = run(channels, OrderedJson::object());
    EXPECT_TRUE(listed.text.startsWith(QString::fromUtf8("4 channels:\n[tch_general] #General (85 members) \u2014 Company-wide\n")))
        << listed.text.toStdString();
    TeamsPostMessageTool post;
    // A blank text is not a missing one: it gets the wording of the backend's own check instead of
    // the "Missing" text.
    EXPECT_EQ(run(post, {{"channel_id", "tch_social"}, {"text", "  "}}).text, "Message text required.");
    EXPECT_EQ(run(post, {{"channel_id", "tch_social"}, {"text", "Lunch?"}}).text, "Posted to #tch_social.");
}

TEST_F(TeamsPlannerToolsTest, PriorityNamesMatchExactlyOrFallBack) {
    use(true);
    PlannerCreateTaskTool create;
    // "Urgent" does not match the lower-case name, so the new task gets medium. The numeric due
    // date is dropped without an error.
    const ToolResult created = run(create, {{"title", "Plan"}, {"priority", "Urgent"}, {"due_date", 20260501}});
    ASSERT_EQ(created.kind, ToolResultKind::success) << created.text.toStdString();
    const auto tasks = *await(planner->listTasks(false)).value;
    EXPECT_EQ(tasks.last().priority, PlannerTaskPriority::medium);
    EXPECT_FALSE(tasks.last().dueDateTime);

    PlannerUpdateTaskTool update;
    EXPECT_EQ(run(update, {{"id", "pl_launch"}, {"priority", "Low"}}).text, "Planner task updated: \"Ship v2 launch\".");
    // An unknown priority name on an update leaves the stored value alone; it does not reset it to
    // medium as on creation.
    EXPECT_EQ(await(planner->listTasks(false)).value->at(0).priority, PlannerTaskPriority::urgent);
    // Wrong JSON types throw instead of returning a text, unlike the unknown names above and the
    // numeric due date.
    EXPECT_THROW(run(update, {{"id", "pl_launch"}, {"completed", "yes"}}), mstools::ArgumentTypeError);
    EXPECT_THROW(run(create, {{"title", "T"}, {"priority", 1}}), mstools::ArgumentTypeError);

    PlannerListTasksTool list;
    // Closing the three open seed tasks leaves the created one as the single open task. Its
    // generated id is taken from the mock's earlier listing.
    run(update, {{"id", "pl_docs"}, {"completed", true}});
    run(update, {{"id", "pl_design"}, {"completed", true}});
    run(update, {{"id", "pl_launch"}, {"completed", true}});
    EXPECT_EQ(run(list, OrderedJson::object()).text, "1 tasks:\n[ ] [" + tasks.last().id + "] Plan (medium)");
}

} // namespace

} // namespace teams_planner_test
