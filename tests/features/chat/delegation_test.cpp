/*
 * These tests drive a chat's delegation end to end through the app's own container, with only the
 * model service scripted. An agent hands a task to another either at once, through
 * ChatNotifier::delegate, or later, when the delegate's chat is opened and takes up tasks waiting
 * in the repository. Each test stores its agents, queues the server's replies, starts one of these
 * paths and then compares what the chat shows, what the database keeps and what the server was
 * asked. Agents must be stored before a chat is opened, and replies queued before the call that
 * uses them. Work may still be running when a call returns, so tests wait for a condition or drain
 * the event loop before they check it.
 */
#include "features/agent_teams/repositories/delegated_task_repository.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "core/storage/chat_database.h"
#include "features/analytics/services/agent_lookup.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/chat_notifier.h"
#include "features/workspace/services/audit_log_service.h"
#include "shared/services/llm/llm_settings.h"

#include "features/agents/app_state.h"
#include "shared/services/llm/llm_test_support.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace delegation_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Builds one server-sent event that carries a piece of answer text; the blank line at its end is
// what completes the event. The text is pasted into the JSON as it is, so it must hold no quotes,
// backslashes or line breaks.
QByteArray sseDelta(const QByteArray &text) {
    return R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text +
           "\"}}\n\n";
}

// Gives each piece an event of its own, so the chat receives the answer in parts, and ends with
// message_stop as a finished stream does. No usage is reported, so a test using this reply sees
// token counts estimated from the texts.
ScriptedResponse streamedReply(const QList<QByteArray> &pieces) {
    QList<QByteArray> events;
    for (const auto &p : pieces) events << sseDelta(p);
    events << "data: {\"type\":\"message_stop\"}\n\n";
    return ScriptedResponse::sse(events);
}

// A streamed answer whose service reports 10 input, 4,000 cache-write,
// 20,000 cache-read and 5 output tokens (Haiku: about $0.0056).
ScriptedResponse costlyAnswer() {
    // The first event reports 1 output token and the later one 5. The tests expect 5, not 6, so
    // the later count must replace the earlier one.
    return ScriptedResponse::sse(
        {R"(data: {"type":"message_start","message":{"usage":{"input_tokens":10,"cache_creation_input_tokens":4000,)"
         R"("cache_read_input_tokens":20000,"output_tokens":1}}})" "\n\n",
         sseDelta("Three invoices are late."), R"(data: {"type":"message_delta","usage":{"output_tokens":5}})" "\n\n",
         "data: {\"type\":\"message_stop\"}\n\n"});
}

// The whole answer in one JSON body, for the pick-up path, which asks with stream off. As in
// sseDelta, the text is not escaped.
ScriptedResponse completeReply(const QByteArray &text) {
    return ScriptedResponse::json(200, R"({"content":[{"type":"text","text":")" + text +
                                           R"("}],"stop_reason":"end_turn"})");
}

// One row of the conversation, as the screen would read it.
struct Row {
    // Message ids, times and the failed flag are left out, so equality compares only these five
    // values; tests that care about the others read the Message itself. isTyping defaults to
    // false, which lets expected rows omit it.
    MessageRole role;
    MessageType type;
    QString agentId;
    QString content;
    bool isTyping = false;
    bool operator==(const Row &) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print rows in a failed
// comparison.
void PrintTo(const Row &r, std::ostream *os) {
    *os << "{role " << int(r.role) << ", type " << int(r.type) << ", agent " << r.agentId.toStdString() << ", \""
        << r.content.toStdString() << "\", typing " << r.isTyping << "}";
}
// A message without an agent gets an empty agentId here, so a Row can't tell a missing id from an
// empty one.
Row rowOf(const Message &m) { return {m.role, m.type, m.agentId.value_or(QString()), m.content, m.isTyping}; }
QList<Row> rowsOf(const QList<Message> &messages) {
    QList<Row> out;
    for (const auto &m : messages) out << rowOf(m);
    return out;
}

// Two agents over a real preferences file and chat database; the delegate's
// model is a scripted Anthropic server. Both run on Haiku, so routing asks
// no classifier.
class DelegationTest : public TempHomeTest {
protected:
    // The settings override is handed to the state's constructor, so it is in place before
    // anything reads the provider. The database is opened in the body, which runs after all
    // members exist, so each test starts with it open.
    DelegationTest()
        : state([](Container &c) {
              c.overrideWith(llmSettingsProvider, [](Ref &) {
                  return std::make_unique<LlmSettings>(
                      LlmSettings{{{QStringLiteral("anthropic"), QStringLiteral("test-key")}}, false, {}});
              });
          }) {
        await(state.read(chatDatabaseProvider).open());
    }

    Agent agent(const QString &id, const QString &name) {
        Agent a;
        a.id = id;
        a.name = name;
        a.role = QStringLiteral("Helper");
        a.modelId = kHaikuModelId;
        a.createdAt = state.clock->now();
        return a;
    }
    // Stores the agents, then loads the lists that read them.
    void storeAgents(const QList<Agent> &agents) {
        // The agents go into the repository first because the list is reloaded from there. The
        // lookup and the analytics fill on their own time, so both are waited for; otherwise a
        // test could read names, budgets or usage before they are loaded.
        for (const auto &a : agents) await(state.read(agentRepositoryProvider).createAgent(a));
        await(state.read(agentListProvider).reload());
        auto &lookup = state.read(agentLookupProvider);
        ASSERT_TRUE(spinUntil([&] { return lookup.filled(); }));
        ASSERT_TRUE(spinUntil([&] { return state.read(analyticsServiceProvider).isLoaded(); }));
    }
    // Ada may delegate to Bo (for billing only, which does not matter) and Cy exists.
    void storeTeam(std::function<void(Agent &ada, Agent &bo)> adjust = {}) {
        // The adjustment runs before anything is stored, so a changed limit is already part of the
        // agent that every later reader loads. Cy gets no rule from Ada, which makes Cy the target
        // of the refused case.
        Agent ada = agent("ada", "Ada");
        ada.delegationRules = {DelegationRule{QStringLiteral("bo"), {QStringLiteral("billing")}, true}};
        Agent bo = agent("bo", "Bo");
        if (adjust) adjust(ada, bo);
        storeAgents({ada, bo, agent("cy", "Cy")});
    }
    // Waits until the chat is ready, so a test never acts on a half-loaded conversation. Opening a
    // chat also starts the pick-up of tasks waiting for that agent, and that work may go on after
    // this returns.
    ChatNotifier &chat(const QString &agentId) {
        auto &c = state.container.read(chatProvider, agentId);
        await(c.ready());
        return c;
    }
    // Reads the conversation back from the repository by its session id instead of from the
    // notifier, so tests can tell a message that is only shown from one that is also kept.
    QList<Message> stored(ChatNotifier &c) {
        return await(state.read(chatRepositoryProvider).getMessages(c.state().id));
    }
    QList<DelegatedTask> tasks() { return await(state.read(delegatedTaskRepositoryProvider).getAll()); }
    QList<AuditLogEntry> delegationAudits() {
        QList<AuditLogEntry> out;
        for (const auto &e : state.read(auditLogServiceProvider).entries())
            if (e.action == "chat.delegate") out << e;
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

    AppState state;
    // Declared after the state and before the reference below, which binds to a member of this
    // object and so needs it constructed first.
    ScriptedLlmServer llm{"ANTHROPIC_BASE_URL"};
    ScriptedHttpServer &server = llm.server;
};

} // namespace

TEST_F(DelegationTest, RefusalsAreShownNotStored) {
    struct Case {
        const char *name;
        bool canDelegate;
        QString target;
        QString event;
    } cases[] = {
        // Without the permission the rule does not help.
        {"no permission", false, "bo", "Ada doesn't have delegation permission."},
        // A rule names one target only.
        {"no rule for the target", true, "cy", "Ada isn't allowed to delegate to Cy. Add a delegation rule in Ada's settings."},
    };
    storeTeam();
    auto &ada = chat("ada");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The agent is read afresh in each round and changed through the list notifier. The first
        // case clears the permission and the second sets it again, so the second refusal can come
        // only from the missing rule.
        Agent stored = *await(state.read(agentRepositoryProvider).getAgent("ada"));
        stored.permissions.canDelegate = c.canDelegate;
        await(state.read(agentListProvider).updateAgent(stored));

        // Both cases use the same chat, so the first refusal is still listed when the second runs;
        // counting from here shows that each attempt adds exactly one message.
        const auto before = ada.state().messages.size();
        await(ada.delegate("Check the invoices", c.target));
        ASSERT_EQ(ada.state().messages.size(), before + 1);
        EXPECT_EQ(rowOf(ada.state().messages.last()),
                  (Row{MessageRole::system, MessageType::systemEvent, QString(), c.event}));
        EXPECT_EQ(ada.state().participants(), QStringList{"ada"});
    }
    // The checks below are all for absence, so pending events are run first to give a late write
    // the chance to show up.
    drainEvents();
    EXPECT_TRUE(this->stored(ada).isEmpty());
    EXPECT_TRUE(state.read(delegationEventBusProvider).recent().isEmpty());
    EXPECT_TRUE(tasks().isEmpty());
    EXPECT_TRUE(delegationAudits().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DelegationTest, DelegateStreamsTheAnswerAndLeavesTheTaskPending) {
    storeTeam();
    auto &ada = chat("ada");
    // What the list shows for the delegate's row at each publication.
    QList<Row> bubble;
    // Collects a copy of Bo's row each time it is inserted or changed. Ada's own delegation
    // message passes through the same signals and is filtered out by agent id.
    auto follow = [&](int row) {
        const Message &m = ada.state().messages.at(row);
        if (m.agentId == "bo") bubble << rowOf(m);
    };
    // Connected before the delegation starts, since the typing placeholder is the first thing
    // published. It arrives as an insertion and the streamed texts as changes, so both signals are
    // needed.
    QObject::connect(&ada, &ChatNotifier::messageInserted, follow);
    QObject::connect(&ada, &ChatNotifier::messageChanged, follow);

    server.enqueue(streamedReply({"Three ", "invoices ", "are late."}));
    await(ada.delegate("Check the invoices", "bo"));

    // The request is shown as a message from Ada, not from the user, and the answer as one from
    // Bo. The same two rows are expected on screen and in the database.
    const QList<Row> expected{
        {MessageRole::agent, MessageType::delegation, "ada", "Check the invoices"},
        {MessageRole::agent, MessageType::delegationResponse, "bo", "Three invoices are late."},
    };
    EXPECT_EQ(rowsOf(ada.state().messages), expected);
    EXPECT_EQ(ada.state().messages[0].delegationTargetAgentId, "bo");
    EXPECT_EQ(ada.state().participantAgentIds, (QStringList{"ada", "bo"}));
    EXPECT_EQ(ada.state().lastMessageAt, state.clock->now());
    const auto stored = this->stored(ada);
    ASSERT_EQ(rowsOf(stored), expected);
    EXPECT_EQ(stored[1].id, ada.state().messages[1].id);  // the answer kept the placeholder's id

    // The bubble: typing, then each streamed text, then the final answer.
    ASSERT_GE(bubble.size(), 3);
    EXPECT_EQ(bubble.first(), (Row{MessageRole::agent, MessageType::delegationResponse, "bo", "", true}));
    EXPECT_EQ(bubble.last(), expected[1]);
    for (const auto &b : bubble.mid(1)) EXPECT_FALSE(b.isTyping);

    // One request: the task as the only user message, the delegate's system text, no tools.
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = bodyOf(server.requests()[0]);
    EXPECT_TRUE(body.value("model").toString().startsWith(kHaikuModelId)) << body.value("model").toString().toStdString();
    EXPECT_TRUE(body.value("stream").toBool());
    EXPECT_FALSE(body.contains("tools"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "user");
    // Searching the serialised message works whether its content is a plain string or a list of
    // text blocks.
    EXPECT_TRUE(QJsonDocument(messages[0].toObject()).toJson().contains("Check the invoices"));

    // The event and the task share one id; the task is still pending.
    const auto events = state.read(delegationEventBusProvider).recent();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].status, DelegationStatus::accepted);
    EXPECT_EQ(events[0].fromAgentId, "ada");
    EXPECT_EQ(events[0].toAgentId, "bo");
    EXPECT_EQ(events[0].task, "Check the invoices");
    // The task row is waited for, as the test does not assume it has been written by the time the
    // delegation's answer is complete.
    ASSERT_TRUE(spinUntil([&] { return tasks().size() == 1; }));
    const DelegatedTask task = tasks()[0];
    EXPECT_EQ(task.id, events[0].id);
    EXPECT_EQ(task.status, DelegatedTaskStatus::pending);
    EXPECT_EQ(task.fromAgentId, "ada");
    EXPECT_EQ(task.toAgentId, "bo");
    EXPECT_EQ(task.description, "Check the invoices");
    EXPECT_FALSE(task.result);

    const auto audits = delegationAudits();
    ASSERT_EQ(audits.size(), 1);
    EXPECT_EQ(audits[0].target, "Ada → Bo");
    EXPECT_EQ(audits[0].metadata.value("task"), "Check the invoices");

    // Usage of the delegate: 18 / 4 in, 24 / 4 out.
    const auto usage = state.read(analyticsServiceProvider).usage();
    ASSERT_FALSE(usage.isEmpty());
    EXPECT_EQ(usage.last().agentId, "bo");
    EXPECT_EQ(usage.last().tokenCount, 4 + 6);
    const auto routing = state.read(analyticsServiceProvider).routingDecisions();
    ASSERT_FALSE(routing.isEmpty());
    EXPECT_EQ(routing.last().agentId, "bo");

    // A second delegation to the same agent adds no second participant.
    server.enqueue(streamedReply({"Done."}));
    await(ada.delegate("And the receipts", "bo"));
    EXPECT_EQ(ada.state().participantAgentIds, (QStringList{"ada", "bo"}));
    EXPECT_EQ(ada.state().messages.size(), 4);
}

// The delegate's model call fails, before its stream or inside it: the
// sentence stays in the delegate's bubble, but it is no answer. Nothing is
// stored under the delegate and nothing charged beyond what the service
// reported; the task stays pending for the delegate's own pick-up.
TEST_F(DelegationTest, DelegateWhoseStreamFailsShowsTheSentenceAndStoresNoAnswer) {
    storeTeam();
    // The stream delivers one piece and then closes after 20 ms without a message_stop, so the
    // chat has partial text on screen when the failure arrives. The expected row keeps "Three "
    // and puts the notice below it.
    ScriptedResponse cut = ScriptedResponse::sse({sseDelta("Three ")});
    cut.dropAfterChunks = true;
    cut.dropDelayMs = 20;
    const struct Case {
        const char *name;
        ScriptedResponse response;
        QString shown;
    } cases[] = {
        {"401 before the stream",
         ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error"}})"),
         "That API key doesn't look right to me. Open Settings → AI Provider and double-check what you pasted."},
        {"dropped mid-stream", cut, "Three \n\n(The connection dropped mid-reply.)"},
    };
    auto &ada = chat("ada");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Adds up the message counts of all usage rows, so an extra charge shows in the total
        // whichever agent or row it is booked on.
        const auto messagesCounted = [this] {
            qint64 n = 0;
            for (const auto &stat : state.read(analyticsServiceProvider).usage()) n += stat.messageCount;
            return n;
        };
        const qint64 usageBefore = messagesCounted();
        server.enqueue(c.response);
        await(ada.delegate("Check the invoices", "bo"));
        const Message &shown = ada.state().messages.constLast();
        EXPECT_EQ(rowOf(shown), (Row{MessageRole::agent, MessageType::delegationResponse, "bo", c.shown}));
        EXPECT_TRUE(shown.failed);
        // Both cases write to the same conversation, so the second round also checks that the
        // first failure has left no stored answer.
        for (const Message &m : stored(ada)) EXPECT_NE(m.type, MessageType::delegationResponse) << m.content.toStdString();
        EXPECT_EQ(messagesCounted(), usageBefore);
    }
    // One task for each case: a failed model call neither removes the task nor marks it as failed
    // on this path.
    ASSERT_TRUE(spinUntil([&] { return tasks().size() == 2; }));
    for (const DelegatedTask &task : tasks()) {
        EXPECT_EQ(task.status, DelegatedTaskStatus::pending);
        EXPECT_FALSE(task.result);
    }
}

TEST_F(DelegationTest, DelegateOverItsDailyCapGetsOnlyTheNotice) {
    storeTeam([](Agent &, Agent &bo) { bo.dailyCostLimitUsd = 1; });
    auto &analytics = state.read(analyticsServiceProvider);
    // Books enough use to pass the one-dollar cap. The assertions after it confirm that the daily
    // cap is really exceeded before the delegation is tried, so a price change would show there
    // and not as a puzzling notice.
    analytics.recordMessage("bo", 2'000'000, 2'000'000);
    const auto budget = state.read(spendBudgetServiceProvider).stateFor(*state.read(agentLookupProvider).byId("bo"));
    ASSERT_TRUE(budget);
    ASSERT_EQ(budget->status, BudgetStatus::exceeded);
    ASSERT_EQ(budget->window, BudgetCapWindow::daily);

    auto &ada = chat("ada");
    await(ada.delegate("Check the invoices", "bo"));
    // The spent amount is taken from the budget and printed with two decimals, so the expected
    // sentence follows the price table instead of repeating a number from it.
    const QString notice = "Bo is over its cost cap ($" + QString::number(budget->spent, 'f', 2) +
                           " of $1 today). The delegation was queued but not run — raise the cap in Agent settings.";
    const QList<Row> expected{
        {MessageRole::agent, MessageType::delegation, "ada", "Check the invoices"},
        {MessageRole::agent, MessageType::delegationResponse, "bo", notice},
    };
    EXPECT_EQ(rowsOf(ada.state().messages), expected);
    // Unlike the text of a failed call, this notice is stored as the delegate's response, although
    // no request was sent.
    EXPECT_EQ(rowsOf(stored(ada)), expected);
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return tasks().size() == 1; }));
    EXPECT_EQ(tasks()[0].status, DelegatedTaskStatus::pending);
    EXPECT_EQ(delegationAudits().size(), 1);
}

// The delegate's streamed answer is charged with the prompt-cache tokens its
// service reported (Haiku: 0.000008 + 0.004 + 0.0016 + 0.00002 dollars), which
// puts it over a daily cap of half a cent for the next delegation.
TEST_F(DelegationTest, DelegateIsChargedForTheCacheTokensItsStreamReported) {
    // The answer costs 0.005628 dollars in total, just above this cap. Input and output alone come
    // to 0.000028, so the cap is passed only if the cache tokens are charged too.
    storeTeam([](Agent &, Agent &bo) { bo.dailyCostLimitUsd = 0.005; });
    server.enqueue(costlyAnswer());
    auto &ada = chat("ada");
    await(ada.delegate("Check the invoices", "bo"));

    auto &analytics = state.read(analyticsServiceProvider);
    const double cost = 0.000008 + 0.004 + 0.0016 + 0.00002;
    ASSERT_FALSE(analytics.usage().isEmpty());
    const UsageStat usage = analytics.usage().last();
    EXPECT_EQ(usage.agentId, "bo");
    // The usage row counts cache tokens in its total, 24,015 here, while the routing decision
    // below keeps the 10 plain input tokens apart from them.
    EXPECT_EQ(usage.tokenCount, 10 + 5 + 4000 + 20000);
    EXPECT_EQ(usage.cacheWriteTokens, 4000);
    EXPECT_EQ(usage.cacheReadTokens, 20000);
    EXPECT_NEAR(usage.estimatedCostUsd, cost, 1e-12);
    ASSERT_FALSE(analytics.routingDecisions().isEmpty());
    const RoutingDecision routed = analytics.routingDecisions().last();
    EXPECT_EQ(routed.inputTokens, 10);
    EXPECT_EQ(routed.outputTokens, 5);
    EXPECT_EQ(routed.cacheWriteTokens, 4000);
    EXPECT_EQ(routed.cacheReadTokens, 20000);
    EXPECT_NEAR(routed.actualCostUsd, cost, 1e-12);

    // No second reply is queued: the cap must stop this delegation before it reaches the server,
    // so the request count stays at 1.
    await(ada.delegate("And the receipts", "bo"));
    EXPECT_EQ(server.requests().size(), 1);
    const QString notice = ada.state().messages.last().content;
    // The 0.005628 dollars spent print as 0.01 with two decimals. The comparison stops before the
    // cap's amount, so its format is left open.
    EXPECT_TRUE(notice.startsWith("Bo is over its cost cap ($0.01 of $")) << notice.toStdString();
}

// Two delegations to a capped delegate, the second before the first has
// answered: the second checks the cap once the first's cost is counted, so
// the answer that goes over the cap is the last one.
TEST_F(DelegationTest, ASecondDelegationBeforeTheFirstAnswersMeetsTheCapTheFirstWentOver) {
    storeTeam([](Agent &, Agent &bo) { bo.dailyCostLimitUsd = 0.005; });
    // Two replies are queued although only one should be used. If both delegations ran, both would
    // be answered and the request count would be 2, which makes the failure plain.
    server.enqueue(costlyAnswer());
    server.enqueue(costlyAnswer());
    auto &ada = chat("ada");
    // Both calls are made before either is awaited, so the second is under way while the first has
    // no answer yet.
    auto first = ada.delegate("Check the invoices", "bo");
    auto second = ada.delegate("And the receipts", "bo");
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(server.requests().size(), 1);
    const QString notice = ada.state().messages.last().content;
    EXPECT_TRUE(notice.startsWith("Bo is over its cost cap ($0.01 of $")) << notice.toStdString();
}

TEST_F(DelegationTest, PickUpAnswersWaitingTasksInOrder) {
    storeTeam();
    auto &store = state.read(delegatedTaskRepositoryProvider);
    // Writes a task straight into the repository, past ChatNotifier::delegate, as if it had been
    // left there earlier. This is why the test can expect no delegation event at its end.
    auto waiting = [&](const QString &id, const QString &from, const QString &text, DelegatedTaskStatus status) {
        DelegatedTask t;
        t.id = id;
        t.fromAgentId = from;
        t.toAgentId = "bo";
        t.description = text;
        t.status = status;
        t.createdAt = state.clock->now();
        await(store.create(t));
    };
    // t1 is created before t0 on purpose: the checks by index below expect creation order, with
    // the finished t0 at position 1, which sorting by id would change.
    waiting("t1", "ada", "Draft the memo", DelegatedTaskStatus::pending);
    waiting("t0", "ada", "Old work", DelegatedTaskStatus::completed);
    // The sender is not among the stored agents, so the chat and the prompt fall back to its id
    // where a name would stand. An accepted task counts as waiting just like a pending one.
    waiting("t2", "gone-agent", "File the report", DelegatedTaskStatus::accepted);  // left by an earlier run
    server.enqueue(completeReply("Memo drafted."));
    server.enqueue(completeReply("Report filed."));

    // Opening Bo's chat is what starts the pick-up, so the tasks and both replies have to be in
    // place before this line.
    auto &bo = chat("bo");
    // Waits for the two tasks that had to be answered; the one at index 1 was completed from the
    // start and would prove nothing.
    ASSERT_TRUE(spinUntil([&] {
        const auto all = tasks();
        return all[0].status == DelegatedTaskStatus::completed && all[2].status == DelegatedTaskStatus::completed;
    }));
    drainEvents();

    // The rows alternate between announcement and answer, which shows that the second task is
    // taken up only after the first has been answered.
    EXPECT_EQ(rowsOf(bo.state().messages),
              (QList<Row>{
                  {MessageRole::system, MessageType::systemEvent, "", "Picking up task from Ada: \"Draft the memo\""},
                  {MessageRole::agent, MessageType::delegationResponse, "bo", "Memo drafted."},
                  {MessageRole::system, MessageType::systemEvent, "",
                   "Picking up task from gone-agent: \"File the report\""},
                  {MessageRole::agent, MessageType::delegationResponse, "bo", "Report filed."},
              }));
    // Only the answers are stored.
    EXPECT_EQ(rowsOf(stored(bo)),
              (QList<Row>{{MessageRole::agent, MessageType::delegationResponse, "bo", "Memo drafted."},
                          {MessageRole::agent, MessageType::delegationResponse, "bo", "Report filed."}}));

    const auto all = tasks();
    EXPECT_EQ(all[0].result, "Memo drafted.");
    EXPECT_EQ(all[0].completedAt, state.clock->now());
    EXPECT_EQ(all[1].status, DelegatedTaskStatus::completed);
    EXPECT_EQ(all[1].result, std::nullopt);  // not waiting: untouched
    EXPECT_EQ(all[2].result, "Report filed.");

    ASSERT_EQ(server.requests().size(), 2);
    // Accepts the content as a string or as a list whose first block holds the text. It also
    // checks that each request carries a single message, so the second task is asked without the
    // first one's exchange.
    auto userText = [&](int i) {
        const QJsonArray messages = bodyOf(server.requests()[i]).value("messages").toArray();
        EXPECT_EQ(messages.size(), 1);
        const QJsonValue content = messages[0].toObject().value("content");
        return content.isString() ? content.toString() : content.toArray()[0].toObject().value("text").toString();
    };
    EXPECT_EQ(userText(0), "You have been delegated the following task by Ada. Complete it and report what you "
                           "did.\n\nTask:\nDraft the memo");
    EXPECT_EQ(userText(1), "You have been delegated the following task by gone-agent. Complete it and report what "
                           "you did.\n\nTask:\nFile the report");
    // Pick-up asks for the whole answer at once, unlike a live delegation, which streams.
    EXPECT_FALSE(bodyOf(server.requests()[0]).value("stream").toBool());
    EXPECT_TRUE(state.read(delegationEventBusProvider).recent().isEmpty());
}

// A model call that fails (the key is refused) is no answer: the task fails
// with the service's sentence, which the chat shows as an event and never
// stores as the delegate's reply; the next task is answered as usual.
TEST_F(DelegationTest, PickUpOfARefusedModelCallFailsTheTask) {
    storeTeam();
    auto &store = state.read(delegatedTaskRepositoryProvider);
    // The status is left at its default, which pick-up treats as waiting. The refused reply is
    // queued first and therefore meets t1, and t2 gets the good one.
    for (const auto &[id, text] : {std::pair{"t1", "Draft the memo"}, std::pair{"t2", "File the report"}}) {
        DelegatedTask t;
        t.id = id;
        t.fromAgentId = "ada";
        t.toAgentId = "bo";
        t.description = text;
        t.createdAt = state.clock->now();
        await(store.create(t));
    }
    server.enqueue(ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error"}})"));
    server.enqueue(completeReply("Report filed."));
    const QString refused =
        "That API key doesn't look right to me. Open Settings → AI Provider and double-check what you pasted.";

    auto &bo = chat("bo");
    // Waiting for the second task is enough: tasks are taken in order, so the first has been dealt
    // with by then.
    ASSERT_TRUE(spinUntil([&] { return tasks()[1].status == DelegatedTaskStatus::completed; }));
    drainEvents();

    const auto all = tasks();
    EXPECT_EQ(all[0].status, DelegatedTaskStatus::failed);
    // The stored result carries the "Error: " prefix, while the event in the chat shows the
    // sentence alone.
    EXPECT_EQ(all[0].result, "Error: " + refused);
    EXPECT_EQ(all[0].completedAt, state.clock->now());
    EXPECT_EQ(all[1].result, "Report filed.");
    EXPECT_EQ(rowsOf(bo.state().messages),
              (QList<Row>{
                  {MessageRole::system, MessageType::systemEvent, "", "Picking up task from Ada: \"Draft the memo\""},
                  {MessageRole::system, MessageType::systemEvent, "", refused},
                  {MessageRole::system, MessageType::systemEvent, "", "Picking up task from Ada: \"File the report\""},
                  {MessageRole::agent, MessageType::delegationResponse, "bo", "Report filed."},
              }));
    EXPECT_EQ(rowsOf(stored(bo)),
              (QList<Row>{{MessageRole::agent, MessageType::delegationResponse, "bo", "Report filed."}}));
    // One request for each task, so the refused call was not tried again.
    EXPECT_EQ(server.requests().size(), 2);
}

// A chat can be opened for an agent id that the list does not know. Its task must then stay
// pending and unannounced, with no model call, so that it can still be picked up later.
TEST_F(DelegationTest, PickUpWaitsForAnAgentTheListDoesNotHold) {
    storeTeam();
    DelegatedTask t;
    t.id = "t1";
    t.fromAgentId = "ada";
    t.toAgentId = "newcomer";
    t.description = "Say hello";
    t.createdAt = state.clock->now();
    await(state.read(delegatedTaskRepositoryProvider).create(t));

    auto &newcomer = chat("newcomer");
    // Nothing signals that a pick-up did not happen, so the event loop is run for a while before
    // the checks for absence.
    drainEvents(20);
    EXPECT_TRUE(newcomer.state().messages.isEmpty());
    EXPECT_EQ(tasks()[0].status, DelegatedTaskStatus::pending);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DelegationTest, AddingAgentsToTheConversation) {
    storeTeam();
    auto &ada = chat("ada");
    // Neither call may add a message: Ada already belongs to her own chat, and "nobody" is not a
    // stored agent.
    await(ada.addAgentToSession("ada"));  // already in by derivation
    await(ada.addAgentToSession("nobody"));
    EXPECT_TRUE(ada.state().messages.isEmpty());

    await(ada.addAgentToSession("cy"));
    // The repeated call must change nothing, so a single joining message and a single entry for Cy
    // are expected below.
    await(ada.addAgentToSession("cy"));
    const QList<Row> joined{{MessageRole::system, MessageType::systemEvent, "", "Cy joined the chat"}};
    EXPECT_EQ(rowsOf(ada.state().messages), joined);
    // Checked on the message itself, because Row would show a missing agent id and an empty one
    // alike.
    EXPECT_FALSE(ada.state().messages[0].agentId);
    // Ada is now listed by id next to Cy, although she was never added by a call that had an
    // effect.
    EXPECT_EQ(ada.state().participantAgentIds, (QStringList{"ada", "cy"}));
    // A joining message is stored with the conversation, unlike the refusals and pick-up
    // announcements, which are only shown.
    EXPECT_EQ(rowsOf(stored(ada)), joined);
}

} // namespace delegation_test
