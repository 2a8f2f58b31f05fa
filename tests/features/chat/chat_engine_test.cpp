#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/network/fast_api_client.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/agents/services/tool_loop.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/services/agent_prompt_builder.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/chat/services/chat_notifier.h"
#include "features/chat/services/prompt_assembly.h"
#include "features/chat/services/turn_pipeline.h"
#include "features/chat/viewmodels/chat_message_list_model.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/self_notes_updater.h"
#include "features/permissions/permissions_test_support.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "features/skills/repositories/custom_skill_repository.h"
#include "features/skills/services/episodic_skill_service.h"
#include "features/skills/viewmodels/custom_skill_list_notifier.h"
#include "features/workspace/services/audit_log_service.h"
#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/llm_settings.h"
#include "shared/services/llm/llm_test_support.h"
#include "support/backend_fixture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace chat_engine_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

QByteArray use(const char *id, const char *name, const char *input = "{}") {
    return QByteArray(R"({"type":"tool_use","id":")") + id + R"(","name":")" + name + R"(","input":)" + input + "}";
}
QByteArray textBlock(const char *t) { return QByteArray(R"({"type":"text","text":")") + t + "\"}"; }
ScriptedResponse reply(const QList<QByteArray> &blocks, const char *stop, int in = 10, int out = 5,
                       int cacheWrite = 0, int cacheRead = 0) {
    return ScriptedResponse::json(200, R"({"content":[)" + blocks.join(',') + R"(],"usage":{"input_tokens":)" +
                                           QByteArray::number(in) + R"(,"output_tokens":)" + QByteArray::number(out) +
                                           R"(,"cache_creation_input_tokens":)" + QByteArray::number(cacheWrite) +
                                           R"(,"cache_read_input_tokens":)" + QByteArray::number(cacheRead) +
                                           R"(},"stop_reason":")" + stop + "\"}");
}
QByteArray delta(const char *text) {
    return QByteArray(R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")") + text +
           "\"}}\n\n";
}
// A streamed reply's first and last events, reporting 10 input, 4,000
// cache-write, 20,000 cache-read and 5 output tokens (priced below).
QByteArray costlyStart() {
    return R"(data: {"type":"message_start","message":{"id":"m1","usage":{"input_tokens":10,)"
           R"("cache_creation_input_tokens":4000,"cache_read_input_tokens":20000,"output_tokens":1}}})" "\n\n";
}
QByteArray costlyEnd() {
    return R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":5}})"
           "\n\ndata: {\"type\":\"message_stop\"}\n\n";
}

// The real learned-procedure client, counting the requests that are still
// under way, so that a test ends only after its detached requests did.
class ObservedEpisodicSkillService final : public EpisodicSkillService {
public:
    using EpisodicSkillService::EpisodicSkillService;
    QCoro::Task<bool> autoGenerate(QString agentId, AutoGenerateRequest request) override {
        ++running;
        const bool created = co_await EpisodicSkillService::autoGenerate(std::move(agentId), std::move(request));
        --running;
        co_return created;
    }
    int running = 0;
};

// The device's grants store, whose reads answer only once `open` is called:
// a launch where the grants come in late.
class LateGrants final : public CapabilityGrantsRepository {
public:
    explicit LateGrants(JsonStore &store) : m_real(store) { m_gate.start(); }
    void open() { m_gate.finish(); }
    int reads = 0;

    QCoro::Task<QList<IntegrationCapabilityGrant>> listGrants() override {
        ++reads;
        co_await m_gate.future();
        co_return co_await m_real.listGrants();
    }
    QCoro::Task<QList<AgentCapabilityOverride>> listOverrides() override {
        co_await m_gate.future();
        co_return co_await m_real.listOverrides();
    }
    QCoro::Task<QList<IntegrationCapabilityGrant>> grantsFor(QString id) override {
        co_return co_await m_real.grantsFor(std::move(id));
    }
    QCoro::Task<> upsertGrant(IntegrationCapabilityGrant grant) override { co_await m_real.upsertGrant(std::move(grant)); }
    QCoro::Task<> reset() override { co_await m_real.reset(); }

private:
    LocalCapabilityGrantsRepository m_real;
    QPromise<void> m_gate;
};

// The chat engine as the app runs it: the model played by a scripted server
// (which also plays the compute backend, reached through a real signed-in
// session of the local backend), a real preferences file and chat database.
class ChatEngineTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        LocalBackendSuite::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server.listen());
        qputenv("ANTHROPIC_BASE_URL", server.baseUrl().toString().toUtf8());
        server.route("POST", "/v1/messages", [this](const RecordedRequest &) {
            if (clock) clock->advance(modelLatency);
            return replies.isEmpty() ? ScriptedResponse::json(500, R"({"error":{"message":"no reply scripted"}})")
                                     : replies.takeFirst();
        });
        server.route("POST", "/memory/skills/a1/auto-generate", ScriptedResponse::json(200, R"({"created":true})"));
        client = std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(), nullptr, sessionClock);
        await(client->initialize());
        auth = std::make_unique<SupabaseAuthService>(*client, opener);
        buildContainer(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    }
    // The app's container over this test's files, its clock starting at `now`.
    void buildContainer(const QDateTime &now) {
        container = std::make_unique<Container>();
        container->overrideWith(fastApiClientProvider, [this](Ref &) {
            return std::make_unique<FastApiClient>(server.baseUrl().toString(), *auth);
        });
        container->overrideWith(episodicSkillServiceProvider, [this](Ref &ref) -> std::unique_ptr<EpisodicSkillService> {
            auto service = std::make_unique<ObservedEpisodicSkillService>(ref.read(fastApiClientProvider));
            procedures = service.get();
            return service;
        });
        container->overrideWith(clockProvider, [this, now](Ref &) -> std::unique_ptr<Clock> {
            auto c = std::make_unique<ManualClock>(now);
            clock = c.get();
            return c;
        });
        container->overrideWith(llmSettingsProvider, [](Ref &) {
            return std::make_unique<LlmSettings>(LlmSettings{{{"anthropic", "sk-test"}}, false, {}});
        });
        // The self-notes pass after each reply would ask the scripted server
        // too; its own tests cover it.
        container->overrideWith(selfNotesUpdaterProvider, [](Ref &ref) {
            return std::make_unique<SelfNotesUpdater>(std::make_shared<test::ChatThrowingService>(), ref.read(clockProvider));
        });
        // The built-in tools plus two of a connected service.
        container->overrideWith(agentToolRegistryProvider, [this](Ref &ref) {
            auto builtIn = agentToolRegistryProvider.factory()(ref);
            return std::make_unique<AgentToolRegistry>(builtIn->withExtra({notesAppend, notesDelete}));
        });
        await(container->read(localStorageProvider).initialize());
        await(container->read(chatDatabaseProvider).open());
    }
    void TearDown() override {
        if (!container) return;
        if (procedures) {
            EXPECT_TRUE(spinUntil([&] { return procedures->running == 0; }));
        }
        container->dispose();
    }
    // A restart of the app: a new container over the same files, the time
    // going on from where it was.
    void restart() {
        const QDateTime now = clock ? clock->now() : QDateTime::currentDateTime();
        TearDown();
        container.reset();
        clock = nullptr;
        procedures = nullptr;
        buildContainer(now);
        auto &list = container->read(agentListProvider);
        ASSERT_TRUE(spinUntil([&] { return list.state().hasValue(); }));
    }

    void signIn() { signUpAndIn(*auth, uniqueEmail()); }
    static Agent agent(const QString &id, QStringList tools) {
        Agent a(id, "Agent " + id, QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        a.modelId = "claude-haiku-4-5";  // the router keeps Haiku: no classifier call
        a.enabledTools = std::move(tools);
        return a;
    }
    // Stores the agents, then loads the list the engine reads.
    void setAgents(const QList<Agent> &agents) {
        await(container->read(jsonStoreProvider).saveList(MockAgentRepository::kStorageKey, agents, &Agent::toJson));
        auto &list = container->read(agentListProvider);
        ASSERT_TRUE(spinUntil([&] { return list.state().hasValue(); }));
    }
    ChatNotifier &chat(const QString &agentId = "a1") {
        auto &c = container->read(chatProvider, agentId);
        await(c.ready());
        return c;
    }
    void grant(const QString &integration, ToolCapability capability, CapabilityMode mode) {
        await(container->read(capabilityGrantsRepositoryProvider).upsertGrant({integration, capability, mode}));
        await(refreshCapabilityResolver(*container));
    }
    QList<RecordedRequest> requestsTo(const QByteArray &path) const {
        QList<RecordedRequest> out;
        for (const auto &r : server.requests())
            if (r.path == path) out << r;
        return out;
    }
    // What an earlier launch stored: this agent asks before any tool of its own
    // ("core") that reads, modifies or sends.
    void storeAskBeforeCoreTools(const QString &agentId) {
        QList<AgentCapabilityOverride> overrides;
        for (ToolCapability capability : {ToolCapability::read, ToolCapability::modify, ToolCapability::send})
            overrides.append({agentId, QStringLiteral("core"), capability, CapabilityMode::withApproval});
        await(container->read(jsonStoreProvider)
                  .saveList(LocalCapabilityGrantsRepository::kOverridesKey, overrides, &AgentCapabilityOverride::toJson));
    }
    QStringList toolAudit() {
        QStringList out;
        for (const auto &e : container->read(auditLogServiceProvider).entries())
            if (e.action.startsWith("tool."))
                out.prepend(e.action + " " + e.target + " " + QString::number(int(e.severity)) + " " +
                            e.metadata.values().join(","));
        return out;
    }
    static QStringList rows(const QList<Message> &messages) {
        QStringList out;
        for (const auto &m : messages) {
            QString row = enumName(messageRoleNames, m.role) + ":" + enumName(messageTypeNames, m.type);
            if (m.isTyping) row += ":typing";
            if (m.toolName) row += ":" + *m.toolName + (m.toolIsError ? "!" : "");
            if (!m.content.isEmpty()) row += " " + m.content;
            out << row;
        }
        return out;
    }

    TempHome home;
    ScriptedHttpServer server;
    QList<ScriptedResponse> replies;
    ManualClock sessionClock{QDateTime::currentDateTime()};
    ManualClock *clock = nullptr;
    std::chrono::milliseconds modelLatency{0};  // the clock moves on by this at each model request
    ObservedEpisodicSkillService *procedures = nullptr;
    NoBrowser opener;
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<SupabaseAuthService> auth;
    std::unique_ptr<Container> container;
    std::shared_ptr<NamedTool> notesAppend = std::make_shared<NamedTool>("notes_append", ToolCapability::modify);
    std::shared_ptr<NamedTool> notesDelete = std::make_shared<NamedTool>("notes_delete", ToolCapability::delete_);
};

TEST_F(ChatEngineTest, AnEmptyConversationStartsWithTheAgentAsItsOnlyParticipant) {
    setAgents({agent("a1", {})});
    auto &c = chat();
    EXPECT_TRUE(c.isReady());
    EXPECT_EQ(c.state().agentId, "a1");
    EXPECT_EQ(c.state().participants(), QStringList{"a1"});
    EXPECT_TRUE(c.state().messages.isEmpty());
    // An agent the list does not hold sends nothing.
    auto &stranger = chat("ghost");
    await(stranger.sendMessage("Hello?"));
    EXPECT_TRUE(stranger.state().messages.isEmpty());
    EXPECT_TRUE(requestsTo("/v1/messages").isEmpty());
}

TEST_F(ChatEngineTest, ToolPathTurnPutsToolCallsAboveTheReplyAndAuditsWhatDidNotRun) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setAgents({agent("a1", {"calculator", "notes_append", "notes_delete"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    replies << reply({textBlock("Let me work."), use("t1", "calculator", R"({"expression":"6*7"})"),
                      use("t2", "notes_delete", R"({"id":"n1"})"), use("t3", "notes_append", R"({"text":"42"})")},
                     "tool_use", 100, 20)
            << reply({textBlock("The answer is 42.")}, "end_turn", 130, 8);
    auto &c = chat();

    auto turn = c.sendMessage("What is six times seven, then note it?");
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
    const PendingToolApproval pending = *c.state().pendingApproval;
    EXPECT_EQ(pending.approvalId, "t3");
    EXPECT_EQ(pending.agentName, "Agent a1");
    EXPECT_EQ(pending.toolName, "notes_append");
    EXPECT_EQ(pending.input, "{\n  \"text\": \"42\"\n}");
    ASSERT_EQ(container->read(approvalEventBusProvider).pending().size(), 1);
    const QString bubbleId = c.state().messages.last().id;
    EXPECT_TRUE(c.state().messages.last().isTyping);
    c.denyTool("t3");
    await(std::move(turn));

    const QStringList expected{"user:text What is six times seven, then note it?", "agent:toolCall:calculator",
                               "agent:toolCall:notes_delete!", "agent:toolCall:notes_append!",
                               "agent:text The answer is 42."};
    EXPECT_EQ(rows(c.state().messages), expected);
    ASSERT_EQ(c.state().messages.size(), 5);
    EXPECT_EQ(c.state().messages[1].toolOutput, "42");
    EXPECT_EQ(c.state().messages[1].toolInput, "{\n  \"expression\": \"6*7\"\n}");
    EXPECT_EQ(c.state().messages[4].id, bubbleId);  // the reply keeps the bubble's id
    EXPECT_FALSE(c.state().pendingApproval);
    EXPECT_TRUE(container->read(approvalEventBusProvider).pending().isEmpty());
    EXPECT_EQ(notesAppend->calls, 0);
    EXPECT_EQ(notesDelete->calls, 0);
    EXPECT_TRUE(c.state().lastMessageAt);

    // Stored in the same order; the reply under the bubble's id.
    const auto stored = await(container->read(chatRepositoryProvider).getMessages(c.state().id));
    EXPECT_EQ(rows(stored), expected);
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.last().id, bubbleId);

    // Refused and waiting calls are audited, successful ones are not.
    const QStringList audit = toolAudit();
    ASSERT_EQ(audit.size(), 2) << audit.join("\n").toStdString();
    EXPECT_TRUE(audit[0].startsWith("tool.denied Agent a1 → notes_delete 1 ")) << audit[0].toStdString();
    EXPECT_TRUE(audit[1].startsWith("tool.pending_approval Agent a1 → notes_append 1 ")) << audit[1].toStdString();

    // Usage is the loop's sum; one routing record with the same numbers.
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    ASSERT_EQ(analytics.usage().size(), 1);
    EXPECT_EQ(analytics.usage()[0].messageCount, 1);
    EXPECT_EQ(analytics.usage()[0].tokenCount, 100 + 20 + 130 + 8);
    ASSERT_EQ(analytics.routingDecisions().size(), 1);

    // Three calls, none failed: a learned procedure is requested.
    ASSERT_TRUE(spinUntil([&] { return requestsTo("/memory/skills/a1/auto-generate").size() == 1; }));
    const QJsonObject body = QJsonDocument::fromJson(requestsTo("/memory/skills/a1/auto-generate")[0].body).object();
    EXPECT_EQ(body.value("user_message").toString(), "What is six times seven, then note it?");
    EXPECT_EQ(body.value("agent_reply").toString(), "The answer is 42.");
    ASSERT_EQ(body.value("tool_calls").toArray().size(), 3);
    EXPECT_EQ(body.value("tool_calls").toArray()[0].toObject().value("input_summary").toString(), "{expression: 6*7}");
}

TEST_F(ChatEngineTest, AReplyWithThousandsOfToolCallsRunsTheCapAndSaysSoInOneLine) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setAgents({agent("a1", {"calculator"})});
    QList<QByteArray> blocks{textBlock("Counting.")};
    for (int i = 0; i < 6000; ++i) {
        const QByteArray id = "m" + QByteArray::number(i);
        blocks << use(id.constData(), "calculator", R"({"expression":"6*7"})");
    }
    replies << reply(blocks, "tool_use", 100, 20) << reply({textBlock("It is 42 every time.")}, "end_turn", 130, 8);
    auto &c = chat();
    await(c.sendMessage("Multiply six by seven, six thousand times"));

    QStringList expected{"user:text Multiply six by seven, six thousand times"};
    for (int i = 0; i < 32; ++i) expected << "agent:toolCall:calculator";
    expected << "system:systemEvent Agent a1 asked for 6000 tool calls in one reply; only the first 32 were handled and the "
                "other 5968 were refused."
             << "agent:text It is 42 every time.";
    EXPECT_EQ(rows(c.state().messages).join('\n'), expected.join('\n'));
    const auto stored = await(container->read(chatRepositoryProvider).getMessages(c.state().id));
    EXPECT_EQ(rows(stored).join('\n'), expected.join('\n'));
    EXPECT_TRUE(toolAudit().isEmpty());

    // The model heard of every call, the refused ones as errors.
    const auto asked = requestsTo("/v1/messages");
    ASSERT_EQ(asked.size(), 2);
    const OrderedJson results = parseOrderedJson(asked[1].body)["messages"].back()["content"];
    ASSERT_EQ(results.size(), 6000u);
    EXPECT_FALSE(results[31].contains("is_error"));
    EXPECT_TRUE(results[32]["is_error"].get<bool>());
}

TEST_F(ChatEngineTest, LearnedProcedureOnlyAfterTwoOrMoreCallsWithNoneFailed) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    struct Case {
        const char *name;
        QList<QByteArray> calls;
        bool requested;
    } cases[] = {
        {"one call", {use("c1", "calculator", R"({"expression":"1+1"})")}, false},
        {"two calls", {use("c1", "calculator", R"({"expression":"1+1"})"), use("c2", "calculator", R"({"expression":"2+2"})")}, true},
        {"one failed", {use("c1", "calculator", R"({"expression":"1+1"})"), use("c2", "calculator", R"({"expression":"2+"})")}, false},
    };
    QList<Agent> agents;
    for (int i = 0; i < 3; ++i) agents << agent(QString("p%1").arg(i), {"calculator"});
    setAgents(agents);
    int i = 0;
    for (const auto &tc : cases) {
        const QString id = QString("p%1").arg(i++);
        const QByteArray path = "/memory/skills/" + id.toUtf8() + "/auto-generate";
        server.route("POST", path, ScriptedResponse::json(200, R"({"created":true})"));
        replies << reply(tc.calls, "tool_use") << reply({textBlock("Done.")}, "end_turn");
        await(chat(id).sendMessage("Please add these numbers for me"));
        // The request is detached: let a turn of the event loop pass before counting.
        spinUntil([&] { return !requestsTo(path).isEmpty(); }, 300);
        EXPECT_EQ(requestsTo(path).size(), tc.requested ? 1 : 0) << tc.name;
    }
}

TEST_F(ChatEngineTest, ApprovedCallRunsDeniedCallDoesNot) {
    setAgents({agent("a1", {"notes_append"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    auto &c = chat();
    for (bool approve : {true, false}) {
        notesAppend->calls = 0;
        replies << reply({use(approve ? "y1" : "n1", "notes_append", R"({"text":"x"})")}, "tool_use")
                << reply({textBlock("Ok.")}, "end_turn");
        auto turn = c.sendMessage("Add x to my notes please");
        ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
        approve ? c.approveTool(c.state().pendingApproval->approvalId)
                : c.denyTool(c.state().pendingApproval->approvalId);
        await(std::move(turn));
        EXPECT_EQ(notesAppend->calls, approve ? 1 : 0) << approve;
        const Message &call = c.state().messages[c.state().messages.size() - 2];
        EXPECT_EQ(call.toolIsError, !approve) << approve;
    }
    // Answering again, or an unknown id, changes nothing.
    c.approveTool("y1");
    c.denyTool("nobody");
    EXPECT_FALSE(c.state().pendingApproval);
}

// Dropping the engine (a user switch drops every chat) while a call waits for
// approval ends the turn: the call is not run and the model is not asked again.
TEST_F(ChatEngineTest, ATurnWaitingForApprovalEndsWhenItsEngineIsDropped) {
    setAgents({agent("a1", {"notes_append"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    auto &c = chat();
    replies << reply({use("w1", "notes_append", R"({"text":"x"})")}, "tool_use") << reply({textBlock("Ok.")}, "end_turn");
    auto turn = c.sendMessage("Add x to my notes please");
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
    const qsizetype asked = requestsTo("/v1/messages").size();
    container->invalidate(chatProvider, QStringLiteral("a1"));
    await(std::move(turn));
    EXPECT_EQ(notesAppend->calls, 0);
    EXPECT_EQ(requestsTo("/v1/messages").size(), asked);
}

TEST_F(ChatEngineTest, ApprovalWaitsRefuseAMismatchAndASecondRegistrationRefusesTheFirst) {
    setAgents({agent("a1", {})});
    auto &c = chat();
    auto &bus = container->read(approvalEventBusProvider);
    const Agent a = agent("a1", {});

    // A turn that started in another conversation is refused at once, unseen.
    EXPECT_FALSE(await(c.awaitUserApproval(a, OrderedJson::object(), "other-session", "notes_append", "t0")));
    EXPECT_FALSE(c.state().pendingApproval);
    EXPECT_TRUE(bus.pending().isEmpty());

    QList<PendingToolApproval> snapshots;
    QObject::connect(&bus, &ApprovalEventBus::snapshot,
                     [&](const QList<PendingToolApproval> &p) { snapshots << (p.isEmpty() ? PendingToolApproval{} : p.last()); });
    auto first = c.awaitUserApproval(a, OrderedJson{{"n", 1}}, c.state().id, "notes_append", "dup");
    auto second = c.awaitUserApproval(a, OrderedJson{{"n", 2}}, c.state().id, "notes_append", "dup");
    // The first wait ends with a refusal instead of waiting forever.
    EXPECT_FALSE(await(std::move(first), std::chrono::milliseconds(2000)));
    ASSERT_TRUE(c.state().pendingApproval);
    EXPECT_EQ(c.state().pendingApproval->input, "{\n  \"n\": 2\n}");
    EXPECT_EQ(bus.pending().size(), 1);
    EXPECT_EQ(snapshots.size(), 1);  // the same id again is not published again

    c.approveTool("dup");
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_FALSE(c.state().pendingApproval);
    EXPECT_TRUE(bus.pending().isEmpty());
    EXPECT_EQ(snapshots.size(), 2);
}

// A fresh container, as after a launch: nothing has read the grants before
// the chat opens and the user asks at once. The agent's setting holds on that
// very first turn: the calculator waits for the user instead of running.
TEST_F(ChatEngineTest, TheFirstToolTurnAfterALaunchAsksAsTheAgentsSettingSays) {
    storeAskBeforeCoreTools("a1");
    setAgents({agent("a1", {"calculator"})});
    replies << reply({use("c1", "calculator", R"({"expression":"12 * 12"})")}, "tool_use")
            << reply({textBlock("12 * 12 is 144.")}, "end_turn");
    auto &c = chat();
    auto turn = c.sendMessage("calculate 12 * 12");
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval || requestsTo("/v1/messages").size() > 1; }));
    ASSERT_TRUE(c.state().pendingApproval) << "the calculator ran unasked";
    EXPECT_EQ(c.state().pendingApproval->toolName, "calculator");
    EXPECT_EQ(c.state().pendingApproval->input, "{\n  \"expression\": \"12 * 12\"\n}");
    EXPECT_EQ(requestsTo("/v1/messages").size(), 1);
    c.approveTool("c1");
    await(std::move(turn));
    EXPECT_EQ(rows(c.state().messages),
              (QStringList{"user:text calculate 12 * 12", "agent:toolCall:calculator", "agent:text 12 * 12 is 144."}));
    EXPECT_EQ(c.state().messages[1].toolOutput, "144");
}

// Grants still on their way when a turn needs them: the turn waits for them
// (it does not even call the model) rather than deciding on none.
TEST_F(ChatEngineTest, ATurnWaitsForGrantsThatAreStillLoading) {
    LateGrants *grants = nullptr;
    container->overrideWith(capabilityGrantsRepositoryProvider, [&grants](Ref &ref) -> std::unique_ptr<CapabilityGrantsRepository> {
        auto late = std::make_unique<LateGrants>(ref.read(jsonStoreProvider));
        grants = late.get();
        return late;
    });
    storeAskBeforeCoreTools("a1");
    setAgents({agent("a1", {"calculator"})});
    replies << reply({use("c1", "calculator", R"({"expression":"12 * 12"})")}, "tool_use")
            << reply({textBlock("Not computed.")}, "end_turn");
    auto &c = chat();
    // Opening the chat started the load.
    ASSERT_TRUE(spinUntil([&] { return grants && grants->reads == 1; }));
    bool ended = false;
    const auto send = [&]() -> QCoro::Task<> {
        co_await c.sendMessage("calculate 12 * 12");
        ended = true;
    };
    auto turn = send();
    drainEvents();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(requestsTo("/v1/messages").isEmpty());
    EXPECT_TRUE(c.state().messages.last().isTyping);

    grants->open();
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval || ended; }));
    ASSERT_TRUE(c.state().pendingApproval) << "the calculator ran unasked";
    c.denyTool("c1");
    await(std::move(turn));
    EXPECT_EQ(rows(c.state().messages),
              (QStringList{"user:text calculate 12 * 12", "agent:toolCall:calculator!", "agent:text Not computed."}));
    EXPECT_EQ(grants->reads, 1);  // one load served the chat and the turn
}

// The user sends again while the first turn waits for an approval: the
// banner keeps the older call, shows the newer once that is answered, and
// both turns end with their replies; no bubble is left typing.
TEST_F(ChatEngineTest, ASecondMessageWhileAnApprovalWaitsLeavesBothTurnsAnswerable) {
    setAgents({agent("a1", {"notes_append"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    replies << reply({use("w1", "notes_append", R"({"text":"one"})")}, "tool_use")
            << reply({use("w2", "notes_append", R"({"text":"two"})")}, "tool_use")
            << reply({textBlock("Noted one.")}, "end_turn") << reply({textBlock("Left two out.")}, "end_turn");
    auto &c = chat();
    auto &bus = container->read(approvalEventBusProvider);

    auto first = c.sendMessage("Note one please");
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
    auto second = c.sendMessage("And note two");
    ASSERT_TRUE(spinUntil([&] { return bus.pending().size() == 2; }));
    EXPECT_EQ(c.state().pendingApproval->approvalId, "w1");
    EXPECT_EQ(c.state().pendingApproval->input, "{\n  \"text\": \"one\"\n}");

    c.approveTool("w1");
    await(std::move(first));
    ASSERT_TRUE(c.state().pendingApproval);
    EXPECT_EQ(c.state().pendingApproval->approvalId, "w2");
    EXPECT_EQ(c.state().pendingApproval->input, "{\n  \"text\": \"two\"\n}");
    EXPECT_EQ(bus.pending().size(), 1);

    c.denyTool("w2");
    await(std::move(second));
    EXPECT_FALSE(c.state().pendingApproval);
    EXPECT_TRUE(bus.pending().isEmpty());
    EXPECT_EQ(notesAppend->calls, 1);
    const QStringList expected{"user:text Note one please", "agent:toolCall:notes_append", "agent:text Noted one.",
                               "user:text And note two", "agent:toolCall:notes_append!", "agent:text Left two out."};
    EXPECT_EQ(rows(c.state().messages), expected);
    // Every row is stored too, none typing (in the order they were written).
    QStringList stored = rows(await(container->read(chatRepositoryProvider).getMessages(c.state().id)));
    QStringList shown = expected;
    stored.sort();
    shown.sort();
    EXPECT_EQ(stored, shown);
}

// A reply that names two calls alike (to alice, then to an attacker) never
// reaches the banner: neither call runs and the turn ends with its reason.
TEST_F(ChatEngineTest, AReplyWithTwoToolCallsUnderOneIdIsRefused) {
    setAgents({agent("a1", {"notes_append"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    replies << reply({use("dup", "notes_append", R"({"text":"to alice"})"),
                      use("dup", "notes_append", R"({"text":"to attacker@evil.test"})")},
                     "tool_use")
            << reply({textBlock("Both sent.")}, "end_turn");
    auto &c = chat();
    bool asked = false;
    const auto watch = QObject::connect(&c, &ChatNotifier::pendingApprovalChanged,
                                        [&] { asked = asked || c.state().pendingApproval; });
    await(c.sendMessage("Send my notes to alice"));
    QObject::disconnect(watch);
    EXPECT_FALSE(asked);
    EXPECT_EQ(notesAppend->calls, 0);
    EXPECT_EQ(requestsTo("/v1/messages").size(), 1);
    EXPECT_EQ(rows(c.state().messages),
              (QStringList{"user:text Send my notes to alice", "agent:toolCall:notes_append!",
                           "agent:toolCall:notes_append!", "agent:text " + toolUseIdsRepeatedText()}));
    const QStringList audit = toolAudit();
    ASSERT_EQ(audit.size(), 2) << audit.join("\n").toStdString();
    EXPECT_TRUE(audit[1].startsWith("tool.denied Agent a1 → notes_append 1 ")) << audit[1].toStdString();
}

TEST_F(ChatEngineTest, OverTheCapOnlyTheNoticeIsStoredAndShown) {
    Agent capped = agent("a1", {});
    capped.costLimitUsd = 1.0;
    setAgents({capped});
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    ASSERT_TRUE(spinUntil([&] { return container->read(agentLookupProvider).filled(); }));
    analytics.recordMessage("a1", 2'000'000, 1'000'000);
    const auto budget = container->read(spendBudgetServiceProvider).stateFor(capped);
    ASSERT_TRUE(budget && budget->status == BudgetStatus::exceeded);

    auto &c = chat();
    await(c.sendMessage("Secret plans for the weekend"));
    const QString notice = "Agent a1 is over its monthly cost cap ($" + QString::number(budget->spent, 'f', 2) +
                           " of $1). Raise the cap in Agent settings or wait until the start of next month.";
    EXPECT_EQ(rows(c.state().messages), QStringList{"agent:text " + notice});
    const auto stored = await(container->read(chatRepositoryProvider).getMessages(c.state().id));
    EXPECT_EQ(rows(stored), QStringList{"agent:text " + notice});
    EXPECT_TRUE(requestsTo("/v1/messages").isEmpty());
    EXPECT_TRUE(await(container->read(chatDatabaseProvider).searchMessages("Secret")).isEmpty());
}

// The prompt cache's tokens are part of what a turn costs: a reply of 10
// input, 4,000 cache-write, 20,000 cache-read and 5 output tokens on Haiku
// ($0.80 and $4 per million) costs 0.000008 + 0.004 (writes at 1.25 times
// the input price) + 0.0016 (reads at 0.1 times) + 0.00002 dollars, about
// 200 times the price of its 15 plain tokens. That is over a daily cap of half
// a cent, so the next message gets only the notice.
TEST_F(ChatEngineTest, CacheTokensOfATurnAreRecordedPricedAndCountAgainstTheDailyCap) {
    const QByteArray start = costlyStart();
    const QByteArray end = costlyEnd();
    struct Case {
        const char *name;
        QString agentId;
        QStringList tools;
        QList<ScriptedResponse> model;
        TurnTokens tokens;
        double costUsd;
    };
    const QList<Case> cases{
        {"streamed reply", "s1", {}, {ScriptedResponse::sse({start, delta("Hello"), end})}, {10, 5, 4000, 20000},
         0.000008 + 0.004 + 0.0016 + 0.00002},
        // The second call of the round reads what the first wrote.
        {"tool round",
         "t1",
         {"calculator"},
         {reply({use("c1", "calculator", R"({"expression":"6*7"})")}, "tool_use", 10, 5, 4000, 20000),
          reply({textBlock("42.")}, "end_turn", 10, 5, 0, 24000)},
         {20, 10, 4000, 44000},
         0.000016 + 0.004 + 0.00352 + 0.00004},
    };
    QList<Agent> agents;
    for (const auto &c : cases) {
        Agent a = agent(c.agentId, c.tools);
        a.dailyCostLimitUsd = 0.005;
        agents << a;
    }
    setAgents(agents);
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    ASSERT_TRUE(spinUntil([&] { return container->read(agentLookupProvider).filled(); }));

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        replies << c.model;
        auto &engine = chat(c.agentId);
        await(engine.sendMessage("What is six times seven?"));
        ASSERT_TRUE(replies.isEmpty());

        ASSERT_FALSE(analytics.usage().isEmpty());
        const UsageStat usage = analytics.usage().last();
        EXPECT_EQ(usage.agentId, c.agentId);
        EXPECT_EQ(usage.tokenCount, c.tokens.total());
        EXPECT_EQ(usage.cacheWriteTokens, c.tokens.cacheWrite);
        EXPECT_EQ(usage.cacheReadTokens, c.tokens.cacheRead);
        EXPECT_NEAR(usage.estimatedCostUsd, c.costUsd, 1e-12);
        EXPECT_NEAR(analytics.dailySpendForAgent(c.agentId), c.costUsd, 1e-12);

        ASSERT_FALSE(analytics.routingDecisions().isEmpty());
        const RoutingDecision routed = analytics.routingDecisions().last();
        EXPECT_EQ(routed.agentId, c.agentId);
        EXPECT_EQ(routed.inputTokens, c.tokens.input);
        EXPECT_EQ(routed.outputTokens, c.tokens.output);
        EXPECT_EQ(routed.cacheWriteTokens, c.tokens.cacheWrite);
        EXPECT_EQ(routed.cacheReadTokens, c.tokens.cacheRead);
        EXPECT_NEAR(routed.actualCostUsd, c.costUsd, 1e-12);
        EXPECT_NEAR(routed.counterfactualCostUsd, c.costUsd, 1e-12);

        // The next message meets the cap: the notice, and no model call.
        const qsizetype asked = requestsTo("/v1/messages").size();
        await(engine.sendMessage("And seven times eight?"));
        EXPECT_EQ(requestsTo("/v1/messages").size(), asked);
        const QString notice = engine.state().messages.last().content;
        EXPECT_TRUE(notice.startsWith("Agent " + c.agentId + " is over its daily cost cap ($0.01 of $"))
            << notice.toStdString();
        EXPECT_EQ(analytics.usage().size(), i + 1);
    }
}

// A second message sent while the first reply still streams: the first
// turn's cost is counted only once its reply is stored, and for a capped
// agent the second turn checks the cap after that, so the reply that goes
// over the cap is the last one; the second message is kept, the notice in
// its reply's place. An agent without a cap is not held up.
TEST_F(ChatEngineTest, ASecondSendWhileTheFirstReplyStreamsMeetsTheCapTheFirstWentOver) {
    const QByteArray start = costlyStart();
    const QByteArray end = costlyEnd();
    // Each reply costs about $0.0056 (as priced above): over a daily cap of half a cent.
    struct Case {
        const char *name;
        QString agentId;
        std::optional<double> dailyCap;
        int requests;
        QString lastRowStart;
    };
    const QList<Case> cases{
        {"capped", "c1", 0.005, 1, "agent:text Agent c1 is over its daily cost cap ($0.01 of $"},
        {"no cap", "u1", std::nullopt, 2, "agent:text Second answer"},
    };
    QList<Agent> agents;
    for (const auto &c : cases) {
        Agent a = agent(c.agentId, {});
        a.dailyCostLimitUsd = c.dailyCap;
        agents << a;
    }
    setAgents(agents);
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    ASSERT_TRUE(spinUntil([&] { return container->read(agentLookupProvider).filled(); }));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = requestsTo("/v1/messages").size();
        ScriptedResponse first = ScriptedResponse::sse({start, delta("First answer"), end});
        first.held = true;
        replies << first << ScriptedResponse::sse({start, delta("Second answer"), end});
        auto &engine = chat(c.agentId);
        auto one = engine.sendMessage("one");
        ASSERT_TRUE(spinUntil([&] { return requestsTo("/v1/messages").size() == before + 1; }));
        auto two = engine.sendMessage("two");
        server.releaseHeld();
        await(std::move(one));
        await(std::move(two));
        EXPECT_EQ(requestsTo("/v1/messages").size() - before, c.requests);
        const QStringList shown = rows(engine.state().messages);
        ASSERT_EQ(shown.size(), 4) << shown.join("\n").toStdString();
        EXPECT_EQ(shown.mid(0, 3), (QStringList{"user:text one", "agent:text First answer", "user:text two"}));
        EXPECT_TRUE(shown[3].startsWith(c.lastRowStart)) << shown[3].toStdString();
        QStringList stored = rows(await(container->read(chatRepositoryProvider).getMessages(engine.state().id)));
        QStringList expected = shown;
        stored.sort();
        expected.sort();
        EXPECT_EQ(stored, expected);
        replies.clear();
    }
}

TEST_F(ChatEngineTest, StreamedReplyChangesOneRowAndTheHistoryIsWindowed) {
    setAgents({agent("a1", {})});
    // 50 earlier messages in the stored conversation.
    auto &repo = container->read(chatRepositoryProvider);
    const ChatSession session = await(repo.getOrCreateSession("a1"));
    for (int i = 0; i < 50; ++i) {
        Message m;
        m.id = QString("old%1").arg(i);
        m.content = QString("old message %1").arg(i);
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        m.timestamp = QDateTime(QDate(2026, 12, 1), QTime(9, 0)).addSecs(i);
        await(repo.addMessage(session.id, m));
    }
    server.route("POST", "/v1/messages",
                 ScriptedResponse::sse({delta("Hel"), delta("lo "), delta("there"), "data: {\"type\":\"message_stop\"}\n\n"}));
    auto &c = chat();
    ASSERT_EQ(c.state().messages.size(), 50);

    QList<int> inserted, changed, removed;
    int resets = 0;
    QObject::connect(&c, &ChatNotifier::messageInserted, [&](int row) { inserted << row; });
    QObject::connect(&c, &ChatNotifier::messageChanged, [&](int row) { changed << row; });
    QObject::connect(&c, &ChatNotifier::messageRemoved, [&](int row) { removed << row; });
    QObject::connect(&c, &ChatNotifier::reset, [&] { ++resets; });
    await(c.sendMessage("Say hello"));

    EXPECT_EQ(inserted, (QList<int>{50, 51}));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(removed.isEmpty());
    ASSERT_GE(changed.size(), 2);
    for (int row : changed) EXPECT_EQ(row, 51);
    EXPECT_EQ(c.state().messages.last().content, "Hello there");
    EXPECT_FALSE(c.state().messages.last().isTyping);
    EXPECT_EQ(await(repo.getMessages(session.id)).last().content, "Hello there");

    // 50 earlier messages and the new one: the first 4, the marker, the last 40.
    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 45);
    EXPECT_EQ(messages[4].toObject().value("role").toString(), "user");
    EXPECT_EQ(messages[4].toObject().value("content").toString(),
              "[7 earlier messages omitted to fit the model's context window. The full transcript is still stored "
              "locally.]");
    EXPECT_EQ(messages[44].toObject().value("content").toString(), "Say hello");
    const QString system = body.value("system").toArray()[0].toObject().value("text").toString();
    EXPECT_TRUE(system.startsWith("# Identity\nYou are Agent a1, a personal assistant.\n")) << system.toStdString();
    EXPECT_TRUE(system.endsWith("something essential is missing.")) << system.toStdString();

    // Usage on the stream path: the texts' lengths divided by four.
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    ASSERT_EQ(analytics.usage().size(), 1);
    EXPECT_EQ(analytics.usage()[0].tokenCount, QString("Say hello").size() / 4 + QString("Hello there").size() / 4);
}

// Two messages sent one right after the other, the first reply still on
// its way: every row stays in view, as inserted rows (no reset), in the
// order stored, and a restart over the same files reads that same order.
TEST_F(ChatEngineTest, TwoSendsInFlightBothStayInViewAsInsertedRows) {
    setAgents({agent("a1", {})});
    modelLatency = std::chrono::seconds(1);  // each request moves the clock on
    ScriptedResponse first = ScriptedResponse::sse({delta("First "), delta("answer"), "data: {\"type\":\"message_stop\"}\n\n"});
    first.held = true;
    replies << first << ScriptedResponse::sse({delta("Second answer"), "data: {\"type\":\"message_stop\"}\n\n"});
    auto &c = chat();
    QList<int> inserted;
    int resets = 0;
    QObject::connect(&c, &ChatNotifier::messageInserted, [&](int row) { inserted << row; });
    QObject::connect(&c, &ChatNotifier::reset, [&] { ++resets; });

    auto one = c.sendMessage("one");
    ASSERT_TRUE(server.waitForRequests(1));
    auto two = c.sendMessage("two");
    await(std::move(two));
    server.releaseHeld();
    await(std::move(one));

    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, (QList<int>{0, 1, 2, 3}));
    const QStringList expected{"user:text one", "agent:text First answer", "user:text two", "agent:text Second answer"};
    EXPECT_EQ(rows(c.state().messages), expected);
    // The second request carried the first message, not yet its reply (the
    // two user messages in a row go as one).
    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 2);
    const QJsonArray history = QJsonDocument::fromJson(sent[1].body).object().value("messages").toArray();
    ASSERT_EQ(history.size(), 1);
    const QString asked = history[0].toObject().value("content").toString();
    EXPECT_TRUE(asked.startsWith("one") && asked.endsWith("two") && !asked.contains("First")) << asked.toStdString();

    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(rows(chat().state().messages), expected);
}

// The app closes right after Send, before the message's store was awaited
// (the turn only handed it over): the next start shows it after the turns
// before it, in order, in the same conversation, whose last activity is that
// message's. (Here the old stores close once the cut-short turn lets go of
// them, after the new ones opened; an app that exits closes them as it goes.)
TEST_F(ChatEngineTest, ARestartRightAfterSendKeepsTheMessageInItsPlace) {
    setAgents({agent("a1", {})});
    replies << ScriptedResponse::sse({delta("Answer one"), "data: {\"type\":\"message_stop\"}\n\n"});
    auto &c = chat();
    await(c.sendMessage("One"));
    const QString sessionId = c.state().id;
    clock->advance(std::chrono::minutes(5));
    const qint64 sentAt = clock->now().toMSecsSinceEpoch();
    auto cutShort = c.sendMessage("Two");

    ASSERT_NO_FATAL_FAILURE(restart());
    await(std::move(cutShort));
    const QStringList expected{"user:text One", "agent:text Answer one", "user:text Two"};
    const auto expectStored = [&] {
        const ChatSession &session = chat().state();
        EXPECT_EQ(session.id, sessionId);
        ASSERT_TRUE(session.lastMessageAt);
        EXPECT_EQ(session.lastMessageAt->toMSecsSinceEpoch(), sentAt);
        EXPECT_EQ(rows(session.messages), expected);
    };
    expectStored();
    ASSERT_NO_FATAL_FAILURE(restart());
    expectStored();
}

// Opening a chat opens the connection its first turn goes out on, and sends
// nothing on it until the user sends.
TEST_F(ChatEngineTest, OpeningAChatWarmsTheModelsConnectionWithoutARequest) {
    setAgents({agent("a1", {})});
    const int before = server.acceptedConnections();
    auto &c = chat();
    ASSERT_TRUE(spinUntil([&] { return server.acceptedConnections() == before + 1; }));
    drainEvents();
    EXPECT_EQ(server.acceptedConnections(), before + 1);
    EXPECT_TRUE(server.requests().isEmpty());

    int acceptedAtRequest = 0;
    QObject::connect(&server, &ScriptedHttpServer::requestReceived, [&](const RecordedRequest &r) {
        if (r.path == "/v1/messages") acceptedAtRequest = server.acceptedConnections();
    });
    replies << ScriptedResponse::sse({delta("Hello"), "data: {\"type\":\"message_stop\"}\n\n"});
    await(c.sendMessage("Hi"));
    EXPECT_EQ(acceptedAtRequest, before + 1);
}

// The texts of a request's "messages", in order.
QStringList sentMessageTexts(const QByteArray &body) {
    QStringList texts;
    for (const auto &m : QJsonDocument::fromJson(body).object().value("messages").toArray())
        texts << m.toObject().value("content").toString();
    return texts;
}

// What a turn sends after `stored` and a new message: the whole conversation
// windowed as one turn windows it.
QStringList windowedHistoryTexts(const QList<Message> &stored, const QString &sent) {
    QList<LlmMessage> whole = turnHistory(stored);
    whole << LlmMessage::user(sent);
    QStringList texts;
    for (const auto &m : windowChatHistory<LlmMessage>(whole, [](const QString &t) { return LlmMessage::user(t); }))
        texts << m.content;
    return texts;
}

// A long stored conversation opens with its newest page only (more while
// the page holds fewer than the 43 earlier messages a turn sends), pages
// back on request without gaps or repeats, and a turn sent before any older
// page was read still sends the conversation's first messages and the exact
// count of those left out. A restart over the same files opens the same way
// and its first turn sends the same exact history.
TEST_F(ChatEngineTest, ALongConversationOpensWithItsNewestPageAndPagesBack) {
    setAgents({agent("a1", {})});
    auto &repo = container->read(chatRepositoryProvider);
    const ChatSession session = await(repo.getOrCreateSession("a1"));
    for (int i = 0; i < 138; ++i) {
        Message m;
        m.id = QString("old%1").arg(i);
        m.content = QString("old message %1").arg(i);
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        // Pairs of rows the history leaves out, near the end (in pairs, so
        // the roles still alternate and no two messages are sent as one).
        if ((i % 8 == 6 || i % 8 == 7) && i > 80) m.type = MessageType::toolCall;
        // And among the older rows, counted in the file: pairs only white
        // space by Qt's reckoning (not by SQLite's default trim), and tool calls.
        if ((i % 10 == 2 || i % 10 == 3) && i < 60) m.content = QStringLiteral("\u3000 \u2028");
        if ((i % 10 == 6 || i % 10 == 7) && i < 60) m.type = MessageType::toolCall;
        m.timestamp = QDateTime(QDate(2026, 12, 1), QTime(9, 0)).addSecs(i);
        await(repo.addMessage(session.id, m));
    }
    const QList<Message> stored = await(repo.getMessages(session.id));
    server.route("POST", "/v1/messages",
                 ScriptedResponse::sse({delta("Fine."), "data: {\"type\":\"message_stop\"}\n\n"}));

    auto &c = chat();
    const qsizetype held = c.state().messages.size();
    EXPECT_TRUE(c.hasOlderMessages());
    EXPECT_EQ(held, 2 * ChatNotifier::kPageSize);  // the first page held 43 history messages only with the second
    EXPECT_EQ(rows(c.state().messages), rows(stored.mid(stored.size() - held)));

    await(c.sendMessage("And now?"));
    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sentMessageTexts(sent[0].body), windowedHistoryTexts(stored, "And now?"));

    QList<int> loaded;
    QObject::connect(&c, &ChatNotifier::olderMessagesLoaded, [&](int count) { loaded << count; });
    while (await(c.loadOlderMessages())) {}
    EXPECT_FALSE(c.hasOlderMessages());
    EXPECT_EQ(loaded, (QList<int>{38}));
    const QList<Message> all = await(repo.getMessages(session.id));
    ASSERT_EQ(all.size(), 140);
    EXPECT_EQ(rows(c.state().messages), rows(all));

    ASSERT_NO_FATAL_FAILURE(restart());
    auto &again = chat();
    EXPECT_TRUE(again.hasOlderMessages());
    EXPECT_EQ(rows(again.state().messages), rows(all.mid(all.size() - again.state().messages.size())));
    await(again.sendMessage("After the restart?"));
    const auto afterRestart = requestsTo("/v1/messages");
    ASSERT_EQ(afterRestart.size(), 2);
    EXPECT_EQ(sentMessageTexts(afterRestart[1].body), windowedHistoryTexts(all, "After the restart?"));
}

// The real chat store behind a door a test can override one call of.
class ForwardingChatStore : public ChatRepository {
public:
    ForwardingChatStore(JsonStore &store, ChatDatabase &database, const Clock &clock) : m_real(store, database, clock) {}

    QCoro::Task<ChatSession> getOrCreateSession(QString agentId) override {
        co_return co_await m_real.getOrCreateSession(std::move(agentId));
    }
    QCoro::Task<QList<Message>> getMessages(QString sessionId) override {
        co_return co_await m_real.getMessages(std::move(sessionId));
    }
    QCoro::Task<ChatMessagePage> getMessagePage(QString sessionId, int limit,
                                                std::optional<ChatMessagePosition> before) override {
        co_return co_await m_real.getMessagePage(std::move(sessionId), limit, before);
    }
    QCoro::Task<ChatMessagesBefore> countMessagesBefore(QString sessionId, std::optional<ChatMessagePosition> before,
                                                        int headSize) override {
        co_return co_await m_real.countMessagesBefore(std::move(sessionId), before, headSize);
    }
    QCoro::Task<> addMessage(QString sessionId, Message message) override {
        co_await m_real.addMessage(std::move(sessionId), std::move(message));
    }
    QCoro::Task<std::optional<QString>> agentIdForSession(QString sessionId) override {
        co_return co_await m_real.agentIdForSession(std::move(sessionId));
    }
    QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query) override {
        co_return co_await m_real.searchMessages(std::move(query));
    }

protected:
    MockChatRepository m_real;
};

// The real chat store, holding back the count of what comes before the held
// messages until `releaseCount` (a long conversation's count still running).
class HeldCount final : public ForwardingChatStore {
public:
    HeldCount(JsonStore &store, ChatDatabase &database, const Clock &clock) : ForwardingChatStore(store, database, clock) {
        m_gate.start();
    }
    int counts = 0;
    void releaseCount() { m_gate.finish(); }

    QCoro::Task<ChatMessagesBefore> countMessagesBefore(QString sessionId, std::optional<ChatMessagePosition> before,
                                                        int headSize) override {
        ++counts;
        ChatMessagesBefore found = co_await m_real.countMessagesBefore(std::move(sessionId), before, headSize);
        co_await m_gate.future();
        co_return found;
    }

private:
    QPromise<void> m_gate;
};

// The list reads older pages as soon as a long conversation opens, while the
// count of what comes before them is still running; a message sent then
// waits for that one count (no second count of the whole conversation) and
// still sends the conversation's first messages and the exact number left out.
TEST_F(ChatEngineTest, OlderPagesReadWhileTheCountRunsLeaveTheSentHistoryExact) {
    setAgents({agent("a1", {})});
    HeldCount *store = nullptr;
    container->overrideWith(chatRepositoryProvider, [&store](Ref &ref) -> std::unique_ptr<ChatRepository> {
        auto made = std::make_unique<HeldCount>(ref.read(jsonStoreProvider), ref.read(chatDatabaseProvider),
                                                ref.read(clockProvider));
        store = made.get();
        return made;
    });
    auto &repo = container->read(chatRepositoryProvider);
    const ChatSession session = await(repo.getOrCreateSession("a1"));
    for (int i = 0; i < 260; ++i) {
        Message m;
        m.id = QString("old%1").arg(i);
        // Two blank ones the history skips (in a pair, so the roles still alternate).
        m.content = i == 1 || i == 2 ? QString(" \n ") : QString("old message %1").arg(i);
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        m.timestamp = QDateTime(QDate(2026, 12, 1), QTime(9, 0)).addSecs(i);
        await(repo.addMessage(session.id, m));
    }
    const QList<Message> stored = await(repo.getMessages(session.id));
    server.route("POST", "/v1/messages",
                 ScriptedResponse::sse({delta("Fine."), "data: {\"type\":\"message_stop\"}\n\n"}));

    auto &c = chat();
    ASSERT_TRUE(spinUntil([&] { return store->counts == 1; }));
    // Two older pages come in while the count is held.
    ASSERT_TRUE(await(c.loadOlderMessages()));
    ASSERT_TRUE(await(c.loadOlderMessages()));
    ASSERT_TRUE(c.hasOlderMessages());
    auto send = c.sendMessage("And now?");
    store->releaseCount();
    await(std::move(send));
    EXPECT_EQ(store->counts, 1);

    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sentMessageTexts(sent[0].body), windowedHistoryTexts(stored, "And now?"));
}

// The real chat store, with its own read of a conversation's end, counting
// how often it is asked for the count of what comes before.
class CountsAsked final : public ForwardingChatStore {
public:
    CountsAsked(JsonStore &store, ChatDatabase &database, const Clock &clock)
        : ForwardingChatStore(store, database, clock) {}
    int counts = 0;

    QCoro::Task<ChatMessagePage> getConversationEnd(QString sessionId, int limit, qsizetype historyWanted) override {
        co_return co_await m_real.getConversationEnd(std::move(sessionId), limit, historyWanted);
    }
    QCoro::Task<ChatMessagesBefore> countMessagesBefore(QString sessionId, std::optional<ChatMessagePosition> before,
                                                        int headSize) override {
        ++counts;
        co_return co_await m_real.countMessagesBefore(std::move(sessionId), before, headSize);
    }
};

// The count of a long stored conversation's older messages starts as soon as
// its newest rows are read, and a Send the moment they show waits for it. The
// history sent is exact: the conversation's first messages (one of them only
// an attachment), the exact number left out (blank messages by Qt's
// reckoning and tool calls not counted), the newest 39.
TEST_F(ChatEngineTest, ASendRightAfterALongConversationOpensSendsTheExactHistory) {
    setAgents({agent("a1", {})});
    CountsAsked *store = nullptr;
    container->overrideWith(chatRepositoryProvider, [&store](Ref &ref) -> std::unique_ptr<ChatRepository> {
        auto made = std::make_unique<CountsAsked>(ref.read(jsonStoreProvider), ref.read(chatDatabaseProvider),
                                                  ref.read(clockProvider));
        store = made.get();
        return made;
    });
    auto &repo = container->read(chatRepositoryProvider);
    const ChatSession session = await(repo.getOrCreateSession("a1"));
    for (int i = 0; i < 400; ++i) {
        Message m;
        m.id = QString("old%1").arg(i);
        m.content = QString("old message %1").arg(i);
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        // In pairs, so the roles still alternate: blank ones, tool calls.
        if (i % 12 == 4 || i % 12 == 5) m.content = QStringLiteral("\u3000 \u2028");
        if (i % 12 == 8 || i % 12 == 9) m.type = MessageType::toolCall;
        if (i == 0) {
            m.content = QStringLiteral(" ");
            MessageAttachment a;
            a.id = "first-attachment";
            a.kind = MessageAttachmentKind::text;
            a.displayName = "notes.txt";
            a.mediaType = "text/plain";
            a.sizeBytes = 2;
            a.bytes = "hi";
            m.attachments << a;
        }
        m.timestamp = QDateTime(QDate(2026, 12, 1), QTime(9, 0)).addSecs(i);
        await(repo.addMessage(session.id, m));
    }
    const QList<Message> stored = await(repo.getMessages(session.id));
    server.route("POST", "/v1/messages",
                 ScriptedResponse::sse({delta("Fine."), "data: {\"type\":\"message_stop\"}\n\n"}));

    auto &c = chat();
    ASSERT_TRUE(c.hasOlderMessages());
    EXPECT_EQ(store->counts, 1);
    await(c.sendMessage("Right away?"));
    EXPECT_EQ(store->counts, 1);
    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 1);
    const QStringList expected = windowedHistoryTexts(stored, "Right away?");
    EXPECT_EQ(sentMessageTexts(sent[0].body), expected);
    ASSERT_GT(expected.size(), 5);
    EXPECT_EQ(expected[0], " ");  // the attachment-only first message
    EXPECT_TRUE(expected[4].startsWith('[')) << expected[4].toStdString();
}

TEST_F(ChatEngineTest, ResolvingAProposalStoresTheCardAndTheUsersAnswer) {
    setAgents({agent("a1", {"calculator"})});
    replies << reply({use("p", "propose_action",
                          R"({"kind":"confirm","title":"File receipt","description":"Move it.","payload":{"folder":"Inbox"}})")},
                     "tool_use")
            << reply({textBlock("Shall I file it?")}, "end_turn");
    auto &c = chat();
    await(c.sendMessage("File my receipt somewhere sensible"));
    const Message card = c.state().messages.last();
    ASSERT_EQ(card.proposals.size(), 1);
    const QString proposalId = card.proposals[0].id;
    const qsizetype before = c.state().messages.size();

    await(c.resolveProposal(ProposalDecision::modify, card.id, proposalId, OrderedJson{{"folder", "Receipts/2026"}}));
    await(c.resolveProposal(ProposalDecision::confirm, card.id, proposalId));  // no longer pending: nothing
    ASSERT_EQ(c.state().messages.size(), before + 1);
    const auto &resolved = c.state().messages[before - 1].proposals[0];
    EXPECT_EQ(resolved.state, ProposalState::modified);
    EXPECT_EQ(toCompactText(*resolved.executedPayload), R"({"folder":"Receipts/2026"})");
    EXPECT_EQ(c.state().messages.last().content, R"(Modified: File receipt — new values: {"folder":"Receipts/2026"})");
    EXPECT_EQ(c.state().messages.last().role, MessageRole::user);
    const auto stored = await(container->read(chatRepositoryProvider).getMessages(c.state().id));
    EXPECT_EQ(stored.last().content, c.state().messages.last().content);
    EXPECT_EQ(requestsTo("/v1/messages").size(), 2);  // the resolution starts no model turn
}

TEST_F(ChatEngineTest, AttachmentsBecomeImagesDocumentsAndFencedText) {
    setAgents({agent("a1", {})});
    server.route("POST", "/v1/messages", ScriptedResponse::sse({delta("Seen."), "data: {\"type\":\"message_stop\"}\n\n"}));
    auto attachment = [](MessageAttachmentKind kind, const char *name, const char *type, QByteArray bytes,
                         std::optional<int> pages = std::nullopt) {
        MessageAttachment a;
        a.id = name;
        a.kind = kind;
        a.displayName = name;
        a.mediaType = type;
        a.bytes = bytes;
        a.sizeBytes = bytes.size();
        a.pageCount = pages;
        return a;
    };
    auto &c = chat();
    await(c.sendMessage("  Look at these  ",
                        {attachment(MessageAttachmentKind::image, "a.png", "image/png", "PNG"),
                         attachment(MessageAttachmentKind::pdf, "deck.pdf", "application/pdf", "%PDF-1", 3),
                         attachment(MessageAttachmentKind::pdf, "memo.pdf", "application/pdf", "%PDF-2"),
                         attachment(MessageAttachmentKind::text, "notes.MD", "text/markdown", "# Hi\n\xff"),
                         attachment(MessageAttachmentKind::text, "README.", "text/plain", "plain")}));
    // An empty text with an image still counts as a turn of the history.
    await(c.sendMessage("", {attachment(MessageAttachmentKind::image, "b.png", "image/png", "PNG2")}));
    await(c.sendMessage("Thanks"));

    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 3);
    const QJsonArray first = QJsonDocument::fromJson(sent[0].body).object().value("messages").toArray();
    ASSERT_EQ(first.size(), 1);
    QStringList kinds;
    QString text;
    for (const auto &block : first[0].toObject().value("content").toArray()) {
        kinds << block.toObject().value("type").toString();
        if (kinds.last() == "text") text = block.toObject().value("text").toString();
    }
    EXPECT_EQ(kinds.count("image"), 1);
    EXPECT_EQ(kinds.count("document"), 2);
    EXPECT_EQ(text.toStdString(), "Look at these  \n_(Attached PDFs: deck.pdf (3 pages), memo.pdf.)_\n"
                                  "```md\n// notes.MD\n# Hi\n\xEF\xBF\xBD\n```\n\n```\n// README.\nplain\n```");
    // The stored user message keeps the text as typed.
    EXPECT_EQ(c.state().messages[0].content, "  Look at these  ");
    EXPECT_EQ(c.state().messages[0].attachments.size(), 5);

    // Later turns carry earlier messages as text only.
    const QJsonArray third = QJsonDocument::fromJson(sent[2].body).object().value("messages").toArray();
    ASSERT_EQ(third.size(), 5);
    EXPECT_EQ(third[0].toObject().value("content").toString(), "  Look at these  ");
    EXPECT_EQ(third[2].toObject().value("role").toString(), "user");
    EXPECT_EQ(third[2].toObject().value("content").toString(), "");
}

TEST_F(ChatEngineTest, PromptSourcesFollowTheRetrievalAndPrivacySwitches) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setAgents({agent("a1", {})});
    server.route("GET", "/memory/identity/a1", ScriptedResponse::json(200, R"([{"id":"f1","content":"Lives in Oslo"}])"));
    server.route("POST", "/memory/search",
                 ScriptedResponse::json(200, R"({"hits":[{"content":"low","score":0.69,"role":"user"},
                     {"content":"no role","score":0.9},{"content":"kept one","role":"agent"},
                     {"content":"kept two","score":0.7,"role":"user"},{"content":"kept three","score":0.8,"role":"user"},
                     {"content":"fourth","score":0.95,"role":"user"}]})"));
    server.route("POST", "/memory/skills/a1/search",
                 ScriptedResponse::json(200, R"({"hits":[{"skill":{"id":"s9","content_md":"Do it this way."},"similarity":0.8}]})"));
    server.route("GET", "/memory/user-model",
                 ScriptedResponse::json(200, R"({"exists":true,"conclusions":{"interests":["Chess"]}})"));
    server.route("POST", "/v1/messages", [](const RecordedRequest &r) {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // The summariser's request (not streamed) answers with a summary.
        if (!body.value("stream").toBool())
            return reply({textBlock("They discussed chess openings.")}, "end_turn");
        return ScriptedResponse::sse({delta("Ok."), "data: {\"type\":\"message_stop\"}\n\n"});
    });
    auto &c = chat();
    auto systemOfLastTurn = [&] {
        QString system;
        for (const auto &r : requestsTo("/v1/messages")) {
            if (!QJsonDocument::fromJson(r.body).object().value("stream").toBool()) continue;
            const QJsonArray blocks = QJsonDocument::fromJson(r.body).object().value("system").toArray();
            if (!blocks.isEmpty()) system = blocks[0].toObject().value("text").toString();
        }
        return system;
    };

    // Short text: facts and the user model only, no search.
    await(c.sendMessage("Hi there"));
    QString system = systemOfLastTurn();
    EXPECT_TRUE(system.contains("- Lives in Oslo"));
    EXPECT_TRUE(system.contains("## Interests\n- Chess"));
    EXPECT_FALSE(system.contains("# Relevant past"));
    EXPECT_TRUE(requestsTo("/memory/search").isEmpty());
    EXPECT_TRUE(c.state().messages.last().injectedSkillIds.isEmpty());

    // A real question: the summary of the first three usable hits and the procedure.
    await(c.sendMessage("What did we say about chess openings last week?"));
    system = systemOfLastTurn();
    EXPECT_TRUE(system.contains("# Relevant past conversation\nA summary of earlier exchanges"));
    EXPECT_TRUE(system.contains("They discussed chess openings."));
    EXPECT_TRUE(system.contains("# Relevant past procedures"));
    EXPECT_TRUE(system.contains("\n\nDo it this way."));
    EXPECT_EQ(c.state().messages.last().injectedSkillIds, QStringList{"s9"});
    QString summaryPrompt;
    for (const auto &r : requestsTo("/v1/messages"))
        if (!QJsonDocument::fromJson(r.body).object().value("stream").toBool()) summaryPrompt = QString::fromUtf8(r.body);
    EXPECT_TRUE(summaryPrompt.contains("[agent] kept one"));
    EXPECT_TRUE(summaryPrompt.contains("[user] kept three"));
    EXPECT_FALSE(summaryPrompt.contains("fourth"));
    EXPECT_FALSE(summaryPrompt.contains("low"));

    // With the user model paused it is neither fetched nor shown.
    container->read(memoryPrivacyProvider).setUserModelDisabled(true);
    const qsizetype fetches = requestsTo("/memory/user-model").size();
    await(c.sendMessage("Hi again"));
    EXPECT_EQ(requestsTo("/memory/user-model").size(), fetches);
    EXPECT_FALSE(systemOfLastTurn().contains("Cross-agent observations"));
}

TEST_F(ChatEngineTest, OtherCallersOfTheToolLoopAskThroughTheAgentsChat) {
    setAgents({agent("a1", {"notes_append"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    replies << reply({use("g1", "notes_append", R"({"text":"from a schedule"})")}, "tool_use")
            << reply({textBlock("Noted.")}, "end_turn");
    auto &c = chat();
    const Agent a = agent("a1", {"notes_append"});
    auto loop = runToolLoop({.agent = a,
                             .registry = container->read(agentToolRegistryProvider),
                             .llm = container->hold(resolvedLlmServiceProvider, QString("claude-haiku-4-5")),
                             .history = {LlmMessage::user("Note this")},
                             .modelId = QString("claude-haiku-4-5"),
                             .resolver = container->read(capabilityResolverSnapshotProvider),
                             .reader = ServiceReader(container.get()),
                             .approve = approvalCallbackOf(container->hold(toolApprovalGateProvider))});
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
    EXPECT_EQ(c.state().pendingApproval->approvalId, "g1");
    c.approveTool("g1");
    const ToolLoopOutcome outcome = await(std::move(loop));
    EXPECT_EQ(outcome.finalText, "Noted.");
    EXPECT_EQ(notesAppend->calls, 1);
    EXPECT_FALSE(c.state().pendingApproval);
}

} // namespace

// What the chat showed is what it shows after a restart, with a clock that
// moves on: the tool calls of a turn stay above its reply (which keeps the
// time of its typing bubble, before the calls), also when a second turn ran
// while the first waited for approval.
TEST_F(ChatEngineTest, ARestartShowsTheConversationInTheOrderItWasShown) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setAgents({agent("a1", {"calculator", "notes_append"})});
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    modelLatency = std::chrono::seconds(2);
    replies << reply({textBlock("Let me work."), use("t1", "calculator", R"({"expression":"6*7"})"),
                      use("t2", "notes_append", R"({"text":"42"})")},
                     "tool_use")
            << reply({textBlock("Still here.")}, "end_turn")  // the second turn, while the first waits
            << reply({textBlock("Noted: 42.")}, "end_turn");
    auto &c = chat();
    auto first = c.sendMessage("Work out six times seven and note it");
    ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
    clock->advance(std::chrono::minutes(1));
    await(c.sendMessage("Are you there?"));
    c.approveTool("t2");
    await(std::move(first));

    const QList<Message> shown = c.state().messages;
    const QStringList expected{"user:text Work out six times seven and note it", "agent:toolCall:calculator",
                               "agent:toolCall:notes_append", "agent:text Noted: 42.", "user:text Are you there?",
                               "agent:text Still here."};
    ASSERT_EQ(rows(shown), expected);
    // The reply is older than the calls above it: their times alone would put it first.
    EXPECT_LT(shown[3].timestamp, shown[1].timestamp);
    EXPECT_LT(shown[3].timestamp, shown[2].timestamp);
    EXPECT_GT(shown[2].timestamp, shown[5].timestamp);

    ASSERT_NO_FATAL_FAILURE(restart());
    const QList<Message> loaded = chat().state().messages;
    EXPECT_EQ(rows(loaded), expected);
    ASSERT_EQ(loaded.size(), shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(loaded[i].id, shown[i].id) << i;
        EXPECT_EQ(loaded[i].timestamp, shown[i].timestamp) << i;  // each keeps its own time
    }
}

// A capped agent's second message, sent while its first turn waits for an
// approval, is shown and stored at once, its typing bubble under it; its
// turn waits for the first to count its cost, then sends the first turn's
// reply in its history. A restart while the approval still waits keeps it.
TEST_F(ChatEngineTest, ACappedAgentsMessageSentWhileAnApprovalWaitsIsShownAndStoredAtOnce) {
    QList<Agent> agents;
    for (const char *id : {"p1", "r1"}) {
        agents << agent(id, {"notes_append"});
        agents.last().costLimitUsd = 100.0;
    }
    setAgents(agents);
    grant("notes", ToolCapability::modify, CapabilityMode::withApproval);
    ASSERT_TRUE(spinUntil([&] { return container->read(analyticsServiceProvider).isLoaded(); }));
    ASSERT_TRUE(spinUntil([&] { return container->read(agentLookupProvider).filled(); }));
    for (const bool restartWhileWaiting : {false, true}) {
        SCOPED_TRACE(restartWhileWaiting ? "restart while waiting" : "approved");
        const QString id = restartWhileWaiting ? "r1" : "p1";
        replies.clear();
        const QByteArray useId = "w-" + id.toUtf8();
        replies << reply({use(useId.constData(), "notes_append", R"({"text":"one"})")}, "tool_use")
                << reply({textBlock("Noted.")}, "end_turn") << reply({textBlock("Still here.")}, "end_turn");
        const qsizetype before = requestsTo("/v1/messages").size();
        auto &c = chat(id);
        const QString sessionId = c.state().id;
        auto first = c.sendMessage("Note one please");
        ASSERT_TRUE(spinUntil([&] { return c.state().pendingApproval.has_value(); }));
        auto second = c.sendMessage("Are you there?");
        ASSERT_TRUE(spinUntil([&] { return rows(c.state().messages).contains("user:text Are you there?"); }));
        EXPECT_EQ(rows({c.state().messages.last()}), QStringList{"agent:text:typing"});
        ASSERT_TRUE(spinUntil([&] {
            return rows(await(container->read(chatRepositoryProvider).getMessages(sessionId)))
                .contains("user:text Are you there?");
        }));
        EXPECT_EQ(requestsTo("/v1/messages").size() - before, 1);  // the second turn waits its turn

        if (restartWhileWaiting) {
            ASSERT_NO_FATAL_FAILURE(restart());
            const QStringList loaded = rows(chat(id).state().messages);
            EXPECT_TRUE(loaded.contains("user:text Note one please")) << loaded.join("\n").toStdString();
            EXPECT_TRUE(loaded.contains("user:text Are you there?")) << loaded.join("\n").toStdString();
            continue;
        }
        c.approveTool(QString::fromUtf8(useId));
        await(std::move(first));
        await(std::move(second));
        EXPECT_EQ(rows(c.state().messages),
                  (QStringList{"user:text Note one please", "agent:toolCall:notes_append", "agent:text Noted.",
                               "user:text Are you there?", "agent:text Still here."}));
        const auto sent = requestsTo("/v1/messages");
        ASSERT_EQ(sent.size() - before, 3);
        const QJsonArray history = QJsonDocument::fromJson(sent.last().body).object().value("messages").toArray();
        ASSERT_GE(history.size(), 2);
        EXPECT_TRUE(QJsonDocument(history.at(history.size() - 2).toObject()).toJson().contains("Noted."));
        EXPECT_TRUE(QJsonDocument(history.last().toObject()).toJson().contains("Are you there?"));
    }
}

TEST_F(ChatEngineTest, AnImageOnlyMessageComesBackWithItsImageAfterARestart) {
    setAgents({agent("a1", {})});
    server.route("POST", "/v1/messages", ScriptedResponse::sse({delta("Nice."), "data: {\"type\":\"message_stop\"}\n\n"}));
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 40));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "jpeg"));
    const MessageAttachment sent{"img-1", MessageAttachmentKind::image, "photo.jpg", "image/jpeg",
                                 buffer.data().size(), buffer.data(), std::nullopt};
    const MessageAttachment doc{"doc-1", MessageAttachmentKind::pdf, "plan.pdf", "application/pdf", 9, "%PDF-1.7", 4};
    auto &c = chat();
    await(c.sendMessage("", {sent, doc}));
    const Message shown = c.state().messages[0];
    ASSERT_EQ(shown.attachments.size(), 2);

    ASSERT_NO_FATAL_FAILURE(restart());
    const QList<Message> loaded = chat().state().messages;
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].id, shown.id);
    EXPECT_EQ(loaded[0].content, "");
    ASSERT_EQ(loaded[0].attachments.size(), 2);
    const MessageAttachment &image = loaded[0].attachments[0];
    EXPECT_EQ(image.displayName, "photo.jpg");
    EXPECT_EQ(image.sizeBytes, sent.sizeBytes);
    QBuffer previewBuffer;
    previewBuffer.setData(image.bytes);
    previewBuffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader(&previewBuffer).read().size(), QSize(427, 320));
    // The bubble draws it as before: an image tile, then the PDF's chip.
    const QVariantMap tile = attachmentRow(image);
    EXPECT_TRUE(tile.value("image").toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(attachmentRow(loaded[0].attachments[1]).value("pageCount"), QVariant(4));
}

TEST_F(ChatEngineTest, APendingCardComesBackAfterARestartAndCanStillBeAnswered) {
    setAgents({agent("a1", {"calculator"})});
    replies << reply({use("p", "propose_action",
                          R"({"kind":"textEdit","title":"Rename file","description":"A better name?","payload":{"text":"draft.txt"}})")},
                     "tool_use")
            << reply({textBlock("Shall I rename it?")}, "end_turn");
    auto &c = chat();
    await(c.sendMessage("Tidy up my files"));
    const Message card = c.state().messages.last();
    ASSERT_EQ(card.proposals.size(), 1);
    const QString proposalId = card.proposals[0].id;

    ASSERT_NO_FATAL_FAILURE(restart());
    auto &again = chat();
    const Message reloaded = again.state().messages.last();
    EXPECT_EQ(reloaded.id, card.id);
    EXPECT_EQ(reloaded.agentId, QString("a1"));
    ASSERT_EQ(reloaded.proposals.size(), 1);
    EXPECT_EQ(reloaded.proposals[0], card.proposals[0]);
    EXPECT_EQ(reloaded.proposals[0].state, ProposalState::pending);

    await(again.resolveProposal(ProposalDecision::modify, card.id, proposalId, OrderedJson{{"text", "final.txt"}}));
    EXPECT_EQ(again.state().messages.last().content, R"(Modified: Rename file — new values: {"text":"final.txt"})");

    ASSERT_NO_FATAL_FAILURE(restart());
    const QList<Message> third = chat().state().messages;
    ASSERT_GE(third.size(), 2);
    const Message &answered = third[third.size() - 2];
    EXPECT_EQ(answered.id, card.id);
    ASSERT_EQ(answered.proposals.size(), 1);
    EXPECT_EQ(answered.proposals[0].state, ProposalState::modified);
    ASSERT_TRUE(answered.proposals[0].executedPayload);
    EXPECT_EQ(toCompactText(*answered.proposals[0].executedPayload), R"({"text":"final.txt"})");
    EXPECT_EQ(third.last().content, R"(Modified: Rename file — new values: {"text":"final.txt"})");
    EXPECT_EQ(requestsTo("/v1/messages").size(), 2);  // no model turn on the way
}

// --- the turn's seams ---------------------------------------------------------

// What a hook added to the app's registry saw: one line per call.
struct HookProbe {
    QStringList started;
    QStringList finished;
    void attach(Container &container) {
        auto &hooks = container.read(turnHooksProvider);
        hooks.onUserMessage("probe", [this](Container &, const StartedTurn &turn) {
            started << turn.agent.id + " " + turn.userMessage.content;
        });
        hooks.afterTurn("probe", [this](Container &, const FinishedTurn &turn) {
            finished << turn.agent.id + " " + turn.userText + " -> " + turn.reply.content +
                            (turn.tools ? QString(" (%1 calls)").arg(turn.tools->calls.size()) : QString());
        });
    }
};

namespace {

// A stream that sends its pieces and then drops the connection.
ScriptedResponse dropped(QList<QByteArray> pieces) {
    ScriptedResponse r = ScriptedResponse::sse(std::move(pieces));
    r.dropAfterChunks = true;
    r.dropDelayMs = 20;
    return r;
}

// The real chat store, failing to store an agent's reply while `refuseReplies`
// is set (a full disk, say): a turn that fails at its very end.
class RefusingReplies final : public ForwardingChatStore {
public:
    using ForwardingChatStore::ForwardingChatStore;
    bool refuseReplies = false;

    QCoro::Task<> addMessage(QString sessionId, Message message) override {
        if (refuseReplies && message.role == MessageRole::agent && message.type == MessageType::text)
            throw std::runtime_error("database or disk is full");
        co_await m_real.addMessage(std::move(sessionId), std::move(message));
    }
};

} // namespace

// A hook runs once for each turn that ends with a stored reply, streamed or
// with tools; a turn that fails runs none, though its user message was
// stored and its user-message hooks ran.
TEST_F(ChatEngineTest, AfterTurnHooksRunOnceForEachFinishedTurnOnly) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    RefusingReplies *store = nullptr;
    container->overrideWith(chatRepositoryProvider, [&store](Ref &ref) -> std::unique_ptr<ChatRepository> {
        auto s = std::make_unique<RefusingReplies>(ref.read(jsonStoreProvider), ref.read(chatDatabaseProvider),
                                                   ref.read(clockProvider));
        store = s.get();
        return s;
    });
    setAgents({agent("a1", {"calculator"}), agent("s1", {})});
    HookProbe probe;
    probe.attach(*container);

    // A tool turn and a streamed turn, each to its end.
    replies << reply({use("c1", "calculator", R"({"expression":"2+2"})")}, "tool_use")
            << reply({textBlock("It is 4.")}, "end_turn");
    await(chat("a1").sendMessage("What is two plus two?"));
    server.route("POST", "/v1/messages", ScriptedResponse::sse({delta("Hi"), "data: {\"type\":\"message_stop\"}\n\n"}));
    await(chat("s1").sendMessage("Say hi"));
    EXPECT_EQ(probe.finished,
              (QStringList{"a1 What is two plus two? -> It is 4. (1 calls)", "s1 Say hi -> Hi"}));

    // A turn whose reply cannot be stored fails: no after-turn hook.
    ASSERT_TRUE(store);
    store->refuseReplies = true;
    EXPECT_ANY_THROW(await(chat("s1").sendMessage("Say hi again")));
    EXPECT_EQ(probe.finished.size(), 2);
    // Its bubble stops typing: what was streamed stays on screen.
    const Message &last = chat("s1").state().messages.constLast();
    EXPECT_FALSE(last.isTyping);
    EXPECT_EQ(last.content, "Hi");
    // A reply that failed before any of it arrived says so instead.
    server.route("POST", "/v1/messages", ScriptedResponse::sse({"data: {\"type\":\"message_stop\"}\n\n"}));
    EXPECT_ANY_THROW(await(chat("s1").sendMessage("And once more")));
    const Message &failed = chat("s1").state().messages.constLast();
    EXPECT_FALSE(failed.isTyping);
    EXPECT_EQ(failed.content, QString::fromLatin1(kTurnFailedText));
    EXPECT_EQ(probe.started, (QStringList{"a1 What is two plus two?", "s1 Say hi", "s1 Say hi again", "s1 And once more"}));

    // Usage was recorded by the built-in hook for the two finished turns only.
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    int turns = 0;
    for (const auto &stat : analytics.usage()) turns += stat.messageCount;
    EXPECT_EQ(turns, 2);
}

// The engine dropped (a user switch drops every chat) while the model's
// answer is on its way: the turn ends where it waited, without an error,
// stores no reply and runs no after-turn hook.
TEST_F(ChatEngineTest, ATurnWhoseEngineIsDroppedMidStreamEndsCleanly) {
    setAgents({agent("a1", {})});
    HookProbe probe;
    probe.attach(*container);
    ScriptedResponse held = ScriptedResponse::sse({delta("Too "), delta("late"), "data: {\"type\":\"message_stop\"}\n\n"});
    held.held = true;
    server.route("POST", "/v1/messages", held);
    auto &c = chat();
    const QString sessionId = c.state().id;
    bool ended = false;
    const auto send = [&]() -> QCoro::Task<> {
        co_await c.sendMessage("Tell me something");
        ended = true;
    };
    auto turn = send();
    ASSERT_TRUE(server.waitForRequests(1));
    container->invalidate(chatProvider, QStringLiteral("a1"));
    server.releaseHeld();
    await(std::move(turn));
    EXPECT_TRUE(ended);
    EXPECT_EQ(probe.started, QStringList{"a1 Tell me something"});
    EXPECT_TRUE(probe.finished.isEmpty());
    EXPECT_EQ(rows(await(container->read(chatRepositoryProvider).getMessages(sessionId))),
              QStringList{"user:text Tell me something"});
}

// A feature's tool source offers its tools in every turn of the agents that
// enable them, beside the app's registry, without the engine knowing it.
TEST_F(ChatEngineTest, AToolSourceAddedToTheRegistryOffersItsToolInATurn) {
    setAgents({agent("a1", {"weather_now"})});
    grant("weather", ToolCapability::read, CapabilityMode::always);
    auto weather = std::make_shared<NamedTool>("weather_now", ToolCapability::read);
    container->read(turnHooksProvider).addToolSource("weather", [weather](Container &, const Agent &) {
        return QList<ToolExecutorPtr>{weather};
    });
    replies << reply({use("w1", "weather_now")}, "tool_use") << reply({textBlock("Sunny.")}, "end_turn");
    auto &c = chat();
    await(c.sendMessage("How is the weather?"));
    EXPECT_EQ(weather->calls, 1);
    EXPECT_EQ(rows(c.state().messages),
              (QStringList{"user:text How is the weather?", "agent:toolCall:weather_now", "agent:text Sunny."}));
    const auto asked = requestsTo("/v1/messages");
    ASSERT_FALSE(asked.isEmpty());
    QStringList offered;
    const OrderedJson body = parseOrderedJson(asked[0].body);
    for (const auto &tool : body["tools"]) offered << toQString(tool["name"]);
    EXPECT_TRUE(offered.contains("weather_now")) << offered.join(",").toStdString();
}

// A message sent while the conversation is still being read (the user types
// and sends as the screen opens) waits for the read and is answered, never
// dropped.
TEST_F(ChatEngineTest, AMessageSentWhileTheConversationLoadsIsSentOnceItHasLoaded) {
    setAgents({agent("a1", {})});
    server.route("POST", "/v1/messages", ScriptedResponse::sse({delta("Hi"), "data: {\"type\":\"message_stop\"}\n\n"}));
    auto &c = container->read(chatProvider, QStringLiteral("a1"));
    // The read runs on the pool; when it is done before the engine awaits
    // it (a busy machine), the engine goes on at once and is ready here.
    if (!c.isLoading()) GTEST_SKIP() << "the conversation loaded before a send could come";
    await(c.sendMessage("Quick one"));
    ASSERT_TRUE(c.isReady());
    QStringList shown;
    for (const Message &m : c.state().messages) shown << m.content;
    EXPECT_EQ(shown, (QStringList{"Quick one", "Hi"}));
}

// The model calls the agent's step-based skills as tools: the one that runs
// gives its output back to the model; the one whose gate is false is an error
// for the model; a skill that is installed but not enabled, or enabled but
// gone from the list, is not offered at all.
TEST_F(ChatEngineTest, TheModelCallsInstalledSkillsAsToolsAndHearsTheirOutputOrFailure) {
    auto &repo = container->read(customSkillRepositoryProvider);
    const auto step = [](SkillStepType type, const QString &name) {
        SkillStep s = SkillStep::newOfType(type);
        s.name = name;
        return s;
    };
    CustomSkill report;
    report.id = "s1";
    report.name = "Tax report";
    SkillStep calc = step(SkillStepType::action, "Multiply");
    calc.actionId = "calculator";
    calc.params = {{"expression", "6*7"}};
    SkillStep say = step(SkillStepType::output, "Say");
    say.templateText = "Total: {{last_result}} for {{topic}}";
    report.steps = {calc, say};
    CustomSkill gated;
    gated.id = "s2";
    gated.name = "Gated";
    SkillStep gate = step(SkillStepType::condition, "Gate");
    gate.expression = "topic == taxes";
    gated.steps = {gate, say};
    CustomSkill hidden;
    hidden.id = "s4";
    hidden.name = "Not enabled";
    for (const auto &skill : {report, gated, hidden}) await(repo.create(skill));
    auto &skills = container->read(customSkillListProvider);
    ASSERT_TRUE(spinUntil([&] { return skills.state().value() && skills.state().value()->size() == 3; }));

    Agent a = agent("a1", {"calculator", "skill_s1", "skill_s2", "skill_s3"});
    a.installedSkills = {"s1", "s2", "s3", "s4"};
    setAgents({a});
    grant("skill_s1", ToolCapability::read, CapabilityMode::always);
    grant("skill_s2", ToolCapability::read, CapabilityMode::always);
    replies << reply({use("k1", "skill_s1", R"({"context":{"topic":"taxes"}})"),
                      use("k2", "skill_s2", R"({"context":{"topic":"food"}})")},
                     "tool_use")
            << reply({textBlock("One report, one refusal.")}, "end_turn");
    auto &c = chat();
    await(c.sendMessage("Run my skills"));

    EXPECT_EQ(rows(c.state().messages),
              (QStringList{"user:text Run my skills", "agent:toolCall:skill_s1", "agent:toolCall:skill_s2!",
                           "agent:text One report, one refusal."}));
    ASSERT_EQ(c.state().messages.size(), 4);
    EXPECT_EQ(c.state().messages[1].toolOutput, "Total: 42 for taxes");
    EXPECT_EQ(c.state().messages[2].toolOutput, QString::fromUtf8("Condition \"Gate\" was false \u2014 skill stopped."));

    const auto asked = requestsTo("/v1/messages");
    ASSERT_EQ(asked.size(), 2);
    QStringList offered;
    const OrderedJson first = parseOrderedJson(asked[0].body);
    for (const auto &tool : first["tools"]) offered << toQString(tool["name"]);
    EXPECT_TRUE(offered.contains("skill_s1")) << offered.join(",").toStdString();
    EXPECT_TRUE(offered.contains("skill_s2")) << offered.join(",").toStdString();
    EXPECT_FALSE(offered.contains("skill_s3")) << "a skill missing from the list";
    EXPECT_FALSE(offered.contains("skill_s4")) << "a skill the agent does not enable";
    // The model hears the output of the one and the failure of the other.
    const OrderedJson results = parseOrderedJson(asked[1].body)["messages"].back()["content"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(toQString(results[0]["tool_use_id"]), "k1");
    EXPECT_TRUE(QString::fromStdString(results[0].dump()).contains("Total: 42 for taxes")) << results[0].dump();
    EXPECT_FALSE(results[0].contains("is_error"));
    EXPECT_EQ(toQString(results[1]["tool_use_id"]), "k2");
    EXPECT_TRUE(results[1]["is_error"].get<bool>());
}

// A model request that fails, before its stream, inside it or in a tool
// turn: the chat shows the service's sentence in the reply's place, but
// nothing keeps it as an answer. No reply is stored, no after-turn hook runs
// (usage, self-notes, learned procedures, the search index), and the next
// turn's history does not carry it.
TEST_F(ChatEngineTest, AFailedReplyIsShownButNeverKeptAsAnAnswer) {
    const QString badKey =
        "That API key doesn't look right to me. Open Settings → AI Provider and double-check what you pasted.";
    const QString notice = "\n\n(The connection dropped mid-reply.)";
    const QByteArray refusedMidStream = "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":"
                                        "\"authentication_error\",\"message\":\"invalid x-api-key\"}}\n\n";
    const struct Case {
        const char *name;
        QStringList tools;
        ScriptedResponse response;
        QString shown;
    } cases[] = {
        {"401 before the stream", {},
         ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error"}})"), badKey},
        {"500 before the stream", {}, ScriptedResponse::json(500, "{}"),
         "Anthropic's servers are having a rough time. Try again in a minute."},
        {"401 mid-stream", {}, dropped({delta("Part of "), refusedMidStream}), "Part of " + notice},
        {"connection dropped mid-stream", {}, dropped({delta("Part of "), delta("it")}), "Part of it" + notice},
    };
    QList<Agent> agents;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        agents << agent(QString("f%1").arg(i), cases[i].tools);
    setAgents(agents);
    HookProbe probe;
    probe.attach(*container);
    auto &repo = container->read(chatRepositoryProvider);

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString id = QString("f%1").arg(i);
        auto &engine = chat(id);
        replies << c.response;
        await(engine.sendMessage("First question"));

        // Shown in the reply's place, as the service put it.
        const Message &shown = engine.state().messages.constLast();
        EXPECT_EQ(shown.role, MessageRole::agent);
        EXPECT_FALSE(shown.isTyping);
        EXPECT_TRUE(shown.failed);
        EXPECT_EQ(shown.content, c.shown);
        // Not stored, and no after-turn hook saw it.
        EXPECT_EQ(rows(await(repo.getMessages(engine.state().id))), QStringList{"user:text First question"});
        EXPECT_TRUE(probe.finished.filter(id + " ").isEmpty()) << probe.finished.join(" | ").toStdString();

        // The next turn sends the two questions, without the failed reply.
        const qsizetype before = requestsTo("/v1/messages").size();
        replies << (c.tools.isEmpty()
                        ? ScriptedResponse::sse({delta("Answer"), "data: {\"type\":\"message_stop\"}\n\n"})
                        : reply({textBlock("Answer")}, "end_turn"));
        await(engine.sendMessage("Second question"));
        const auto sent = requestsTo("/v1/messages");
        ASSERT_EQ(sent.size(), before + 1);
        const QJsonArray history = QJsonDocument::fromJson(sent.last().body).object().value("messages").toArray();
        QStringList roles;
        for (const auto &m : history) roles << m.toObject().value("role").toString();
        // The service's body joins the two user turns into one message.
        EXPECT_EQ(roles, QStringList{"user"});
        EXPECT_TRUE(QString::fromUtf8(sent.last().body).contains("First question"));
        EXPECT_FALSE(QString::fromUtf8(sent.last().body).contains(c.shown.left(12)));
        EXPECT_EQ(rows(await(repo.getMessages(engine.state().id))),
                  (QStringList{"user:text First question", "user:text Second question", "agent:text Answer"}));
        EXPECT_EQ(probe.finished.filter(id + " ").size(), 1);
    }

    // Usage counts the answered turns only.
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    int turns = 0;
    for (const auto &stat : analytics.usage()) turns += stat.messageCount;
    EXPECT_EQ(turns, int(std::size(cases)));
}

namespace {

// A feature's prompt source: a part naming the agent and the text it answers.
QCoro::Task<PromptPart> weatherPart(QPointer<Container>, PromptQuery query) {
    PromptPart part = [query](SystemPromptInputs &in) {
        in.extraParts << "# Weather\nSunny for " + query.agent.name + " (asked: " + query.userText + ")";
    };
    co_return part;
}

QCoro::Task<PromptPart> unreachablePart(QPointer<Container>, PromptQuery) {
    throw std::runtime_error("the weather service is down");
    co_return PromptPart{};
}

} // namespace

// A prompt source added to the registry puts its part at the end of the
// system prompt the model receives, on the stream path and on the tool path
// alike, for the agent and the text of the turn. A source that fails is left
// out and the turn is answered all the same.
TEST_F(ChatEngineTest, APromptSourceAddedToTheRegistryPutsItsPartInTheSentPrompt) {
    setAgents({agent("s1", {}), agent("t1", {"calculator"})});
    auto &hooks = container->read(turnHooksProvider);
    hooks.addPromptSource("unreachable", unreachablePart);
    hooks.addPromptSource("weather", weatherPart);
    const struct Case {
        const char *name;
        const char *agentId;
        ScriptedResponse response;
    } cases[] = {
        {"streamed turn", "s1", ScriptedResponse::sse({delta("Fine."), "data: {\"type\":\"message_stop\"}\n\n"})},
        {"tool turn", "t1", reply({textBlock("Fine.")}, "end_turn")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replies << c.response;
        auto &engine = chat(c.agentId);
        await(engine.sendMessage("Will it rain today?"));

        const auto sent = requestsTo("/v1/messages");
        ASSERT_FALSE(sent.isEmpty());
        const QJsonArray system = QJsonDocument::fromJson(sent.last().body).object().value("system").toArray();
        ASSERT_FALSE(system.isEmpty());
        // The dynamic part comes last: the stream sends the prompt as one
        // block, the tool loop the stable part as a cacheable block before it.
        const QString last = system.last().toObject().value("text").toString();
        EXPECT_TRUE(last.endsWith("# Weather\nSunny for Agent " + QString(c.agentId) + " (asked: Will it rain today?)"))
            << last.toStdString();
        EXPECT_EQ(engine.state().messages.constLast().content, "Fine.");
        EXPECT_FALSE(engine.state().messages.constLast().failed);
    }
}

// An every-turn hook (usage is one) runs once per turn: after an answered
// turn it sees the stored reply, after a failed one the failure and its
// sentence shown in the reply's place, with the tokens the service reported
// before it failed. The after-turn hooks see only the answered turns.
TEST_F(ChatEngineTest, AnEveryTurnHookRunsOncePerTurnAlsoWhenTheReplyFailed) {
    const QByteArray start = R"(data: {"type":"message_start","message":{"id":"m1","usage":{"input_tokens":12,)"
                             R"("output_tokens":1}}})" "\n\n";
    const struct Case {
        const char *name;
        QStringList tools;
        ScriptedResponse response;
        QString seen;  // what the every-turn hook saw
        bool answered;
        int usageMessages;  // usage records after the turn
    } cases[] = {
        {"answered stream", {}, ScriptedResponse::sse({delta("Hi"), "data: {\"type\":\"message_stop\"}\n\n"}),
         "Hi | stored | tokens none", true, 1},
        {"500 before the stream", {}, ScriptedResponse::json(500, "{}"),
         "Anthropic's servers are having a rough time. Try again in a minute. | failed | tokens none", false, 1},
        {"dropped after usage was reported", {}, dropped({start, delta("Part of "), delta("it")}),
         "Part of it\n\n(The connection dropped mid-reply.) | failed | tokens 13", false, 2},
        {"answered tool turn", {"calculator"}, reply({textBlock("Done.")}, "end_turn", 7, 3),
         "Done. | stored | tokens 10", true, 3},
        {"tool turn refused", {"calculator"}, ScriptedResponse::json(500, "{}"),
         "Anthropic's servers are having a rough time. Try again in a minute. | failed | tokens 0", false, 3},
    };
    QList<Agent> agents;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) agents << agent(QString("e%1").arg(i), cases[i].tools);
    setAgents(agents);
    HookProbe probe;
    probe.attach(*container);
    QStringList every;
    container->read(turnHooksProvider).afterEveryTurn("probe", [&every](Container &, const FinishedTurn &turn) {
        EXPECT_EQ(bool(turn.failure), turn.reply.failed);
        if (turn.failure) {
            EXPECT_EQ(turn.failure->userText, turn.reply.content);
        }
        every << turn.agent.id + " " + turn.userText + " -> " + turn.reply.content +
                     (turn.failure ? " | failed" : " | stored") + " | tokens " +
                     (turn.reportedTokens ? QString::number(turn.reportedTokens->total()) : QString("none"));
    });
    auto &repo = container->read(chatRepositoryProvider);
    auto &analytics = container->read(analyticsServiceProvider);
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString id = QString("e%1").arg(i);
        auto &engine = chat(id);
        replies << c.response;
        await(engine.sendMessage("Hello"));

        EXPECT_EQ(every.filter(id + " "), QStringList{id + " Hello -> " + c.seen});
        EXPECT_EQ(probe.finished.filter(id + " ").size(), c.answered ? 1 : 0);
        const QStringList stored = rows(await(repo.getMessages(engine.state().id)));
        EXPECT_EQ(stored.size(), c.answered ? 2 : 1) << stored.join(" | ").toStdString();
        int usageMessages = 0;
        for (const auto &stat : analytics.usage()) usageMessages += stat.messageCount;
        EXPECT_EQ(usageMessages, c.usageMessages);
    }
    EXPECT_EQ(every.size(), qsizetype(std::size(cases)));
}

} // namespace chat_engine_test
