#include "features/chat/services/turn_pipeline.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/chat/chat_log.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/services/agent_prompt_builder.h"
#include "features/chat/services/pdf_page_rasteriser.h"
#include "features/chat/services/prompt_assembly.h"
#include "features/chat/services/turn_runner.h"
#include "features/permissions/services/capability_resolver_loader.h"

namespace corvanell {

namespace {

const AppLogger turnPipelineLog(lcChat, "ChatTurn");

QString overCapNotice(const QString &name, const AgentBudgetState &state) {
    const QString amounts = QStringLiteral("($") + QString::number(state.spent, 'f', 2) + QStringLiteral(" of $") +
                            QString::number(state.cap, 'f', 0) + QStringLiteral(").");
    if (state.window == BudgetCapWindow::daily)
        return name + QStringLiteral(" is over its daily cost cap ") + amounts +
               QStringLiteral(" Raise the cap in Agent settings or wait until tomorrow.");
    return name + QStringLiteral(" is over its monthly cost cap ") + amounts +
           QStringLiteral(" Raise the cap in Agent settings or wait until the start of next month.");
}

QCoro::Task<bool> approvalThrough(QPointer<ChatNotifier> chat, QString sessionId, Agent agent, QString toolUseId,
                                  QString toolName, OrderedJson input,
                                  std::function<QCoro::Task<bool>(ChatNotifier &, Agent, OrderedJson, QString,
                                                                  QString, QString)>
                                      wait) {
    if (!chat) co_return false;
    co_return co_await wait(*chat, std::move(agent), std::move(input), std::move(sessionId), std::move(toolName),
                            std::move(toolUseId));
}

} // namespace

std::optional<Message> ChatTurn::lastAgentReply(const QList<Message> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const auto &m = messages.at(i);
        if (m.role == MessageRole::agent && !m.isTyping && !m.failed && m.type != MessageType::toolCall) return m;
    }
    return std::nullopt;
}

TurnHistoryEnds ChatTurn::historyBefore(const ChatNotifier &engine, const QString &userMessageId) {
    const QList<Message> &messages = engine.state().messages;
    qsizetype count = engine._historyCount();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (inTurnHistory(messages.at(i))) --count;
        if (messages.at(i).id == userMessageId)
            return turnHistoryEnds(messages, count, engine._olderHistoryHead(), engine._olderHistoryCount(), i);
    }
    return turnHistoryEnds(messages, engine._historyCount(), engine._olderHistoryHead(), engine._olderHistoryCount());
}

QCoro::Task<> ChatTurn::run(QString text, QList<MessageAttachment> attachments) {
    try {
        co_await stages(std::move(text), std::move(attachments));
    } catch (const TurnEnded &) {
        // The engine was dropped (a user switch drops every chat) while the
        // turn waited: there is nobody left to show or store the rest for.
    } catch (...) {
        // Any other failure still ends the typing bubble, then goes on to the caller.
        settleBubbleAfterFailure();
        throw;
    }
}

void ChatTurn::settleBubbleAfterFailure() {
    if (m_placeholder.id.isEmpty() || !m_scope.alive()) return;
    ChatNotifier &engine = m_scope.engine();
    for (const Message &shown : engine.state().messages) {
        if (shown.id != m_placeholder.id) continue;
        if (!shown.isTyping && !shown.content.isEmpty()) {
            // What was streamed stays, without the typing mark.
            return;
        }
        const QString text = shown.content.trimmed().isEmpty() ? QString::fromLatin1(kTurnFailedText) : shown.content;
        engine._replaceMessage(m_placeholder.id, shown.copyWith(text, false));
        return;
    }
}

QCoro::Task<bool> ChatTurn::stopAtSpendCap() {
    Container &container = m_scope.container();
    m_inFlight = container.read(agentTurnsInFlightProvider).begin(m_agent.id, &m_earlierTurns);
    const auto budget = container.read(spendBudgetServiceProvider).stateFor(m_agent);
    // An agent without a cap never waits: nothing it spends can stop it.
    if (!budget) m_earlierTurns.clear();
    if (!budget || budget->status != BudgetStatus::exceeded) co_return false;
    const Message notice = m_scope.engine()._newMessage(MessageRole::agent, MessageType::text,
                                                        overCapNotice(m_agent.name, *budget), m_agent.id);
    const auto repo = container.hold(chatRepositoryProvider);
    co_await m_scope(repo->addMessage(m_sessionId, notice));
    m_scope.engine()._publishAppended(m_sessionId, {notice});
    co_return true;
}

QCoro::Task<bool> ChatTurn::stopAtSpendCapAfterEarlierTurns() {
    if (m_earlierTurns.isEmpty()) co_return false;
    // Named: GCC 12 destroys a temporary argument of a coroutine call twice.
    QList<QFuture<void>> earlier = std::exchange(m_earlierTurns, {});
    co_await m_scope(earlierTurnsEnded(std::move(earlier)));
    // The agent as it is now: its cap may have changed during the wait.
    if (const auto now = m_scope.engine()._findAgent(m_agent.id)) m_agent = *now;
    const auto budget = m_scope.container().read(spendBudgetServiceProvider).stateFor(m_agent);
    if (!budget || budget->status != BudgetStatus::exceeded) co_return false;
    const Message notice = m_placeholder.copyWith(overCapNotice(m_agent.name, *budget), false);
    const auto repo = m_scope.container().hold(chatRepositoryProvider);
    co_await m_scope(repo->addMessage(m_sessionId, notice));
    m_scope.engine()._replaceMessage(notice.id, notice);
    co_return true;
}

ToolApprovalCallback ChatTurn::approvalCallback() const {
    return [chat = m_scope.engineHandle(), sessionId = m_sessionId](Agent a, QString toolUseId, QString toolName,
                                                                    OrderedJson input) {
        return approvalThrough(chat, sessionId, std::move(a), std::move(toolUseId), std::move(toolName),
                               std::move(input),
                               [](ChatNotifier &c, Agent ag, OrderedJson in, QString s, QString n, QString id) {
                                   return c.awaitUserApproval(std::move(ag), std::move(in), std::move(s),
                                                              std::move(n), std::move(id));
                               });
    };
}

ToolReportCallback ChatTurn::reportCallback() const {
    return [chat = m_scope.engineHandle(), agent = m_agent, sessionId = m_sessionId, placeholderId = m_placeholder.id,
            placedAt = m_placeholder.timestamp](const ResolvedToolCall &call) {
        if (chat) chat->_reportToolCall(agent, sessionId, placeholderId, placedAt, call);
    };
}

ToolCapCallback ChatTurn::capCallback() const {
    return [chat = m_scope.engineHandle(), agent = m_agent, sessionId = m_sessionId, placeholderId = m_placeholder.id,
            placedAt = m_placeholder.timestamp](int asked, int refused) {
        if (chat) chat->_reportToolCallsOverCap(agent, sessionId, placeholderId, placedAt, asked, refused);
    };
}

// Every wait below goes through `m_scope`: past it, the engine and the
// container are alive, so `engine` and `container` stay valid references.
QCoro::Task<> ChatTurn::stages(QString text, QList<MessageAttachment> attachments) {
    ChatNotifier &engine = m_scope.engine();
    Container &container = m_scope.container();

    // 1. Session state: the conversation and its agent; the spend cap. The
    // turn keeps no copy of the message list: the engine appends to it in
    // place, which a second holder would turn into a copy of the whole chat.
    if (!engine.isReady()) co_return;
    const auto found = engine._findAgent(engine.state().agentId);
    if (!found) co_return;
    m_agent = *found;
    m_sessionId = engine.state().id;
    const Agent &agent = m_agent;
    const auto hooks = container.hold(turnHooksProvider);
    auto repo = container.hold(chatRepositoryProvider);
    if (co_await stopAtSpendCap()) co_return;

    // 2. Turn assembly: the stored user message and its hooks, the typing
    // bubble, the history of the turns before this one (read from the ends
    // of the conversation only). The message is handed to the store here and
    // the turn goes on while it is written: the store keeps the order it was
    // handed things in (the reply and the tool calls come after it) and
    // stores what it holds before it closes. The turn awaits it once the
    // model has answered.
    Message userMessage = engine._newMessage(MessageRole::user, MessageType::text, text);
    userMessage.attachments = attachments;
    QCoro::Task<> userMessageStored = repo->addMessage(m_sessionId, userMessage);
    co_await m_scope(engine._olderHistoryCounted());
    hooks->runUserMessage(container,
                          StartedTurn{agent, m_sessionId, userMessage, lastAgentReply(engine.state().messages)});
    m_placeholder =
        engine._newMessage(MessageRole::agent, MessageType::text, QString(), agent.id).copyWith(std::nullopt, true);
    const QString placeholderId = m_placeholder.id;
    TurnHistoryEnds earlier = turnHistoryEnds(engine.state().messages, engine._historyCount(),
                                              engine._olderHistoryHead(), engine._olderHistoryCount());
    engine._publishAppended(m_sessionId, {userMessage, m_placeholder});
    // A capped agent's turn waits here for the agent's earlier turns, its
    // message shown and being stored: one sent while another waits on an
    // approval is neither hidden nor lost until that is answered. Over the
    // cap after them, the notice takes the bubble's place; the message stays.
    if (!m_earlierTurns.isEmpty()) {
        if (co_await stopAtSpendCapAfterEarlierTurns()) {
            co_await m_scope(std::move(userMessageStored));
            co_return;
        }
        earlier = historyBefore(engine, userMessage.id);
    }

    // 3. Prompt assembly: the outgoing message (native PDFs by the agent's
    // configured model), windowing, the turn's tools, the system prompt.
    const bool nativePdf = engine._llmFor(agent.modelId)->supportsNativePdf();
    // The PDF renderer only for a message with attachments (it loads its module).
    std::shared_ptr<PdfPageRasteriser> rasteriser;
    if (!attachments.isEmpty()) rasteriser = container.hold(pdfPageRasteriserProvider);
    LlmMessage outgoing =
        co_await m_scope(buildOutgoingUserMessage(std::move(rasteriser), text, attachments, nativePdf));
    const QList<LlmMessage> windowed = windowedTurnHistory(earlier, std::move(outgoing));
    const AgentToolRegistry registry = hooks->toolsFor(container, container.read(agentToolRegistryProvider), agent);
    const bool useTools = !registry.toolsFor(agent).isEmpty();
    const ChatSystemPrompt prompt = co_await m_scope(engine._systemPromptFor(agent, text));

    // 4. Routing.
    const RouterDecision decision = co_await m_scope(engine._routeModelDecision(agent, useTools, text));

    // 5. The run. A tool turn never decides on grants that have not been
    // read yet (the first turn after a launch): it waits for the load in
    // progress.
    std::optional<CapabilityResolver> resolver;
    if (useTools) {
        const auto grants = container.hold(capabilityResolverProvider);
        const auto loaded = co_await m_scope(grants->future());
        resolver = loaded ? *loaded : CapabilityResolver();
    }
    const QPointer<ChatNotifier> chat = m_scope.engineHandle();
    Message bubble = m_placeholder;  // the bubble's last form
    // Named, not a temporary of the awaited expression: GCC 12 destroys such
    // temporaries twice.
    TurnRunRequest request{
        .agent = agent,
        .registry = registry,
        .useTools = useTools,
        .llm = engine._llmFor(decision.modelId),
        .modelId = decision.modelId,
        .history = windowed,
        .prompt = prompt,
        .maxOutputTokens = engine._maxOutputTokensFor(agent),
        .resolver = resolver,
        .reader = ServiceReader(&container),
        .approve = approvalCallback(),
        .report = reportCallback(),
        .capped = capCallback(),
        .streamed =
            [chat, &bubble, placeholderId](const QString &reply) {
                bubble.content = reply;
                bubble.isTyping = false;
                if (chat) chat->_replaceMessage(placeholderId, bubble);
            },
        .proceed = [scope = m_scope] { return scope.alive(); },
    };
    const TurnRunResult result = co_await m_scope(runChatTurn(std::move(request)));
    if (!result.finished) throw TurnEnded{};
    co_await m_scope(std::move(userMessageStored));
    engine._logRoutingDecision(agent, decision, result.routingTokens);
    if (result.failure) {
        // The failure's sentence stays in the reply's place, but it is no
        // reply: not stored, not in later turns' history, and only the
        // every-turn hooks see it (usage: tokens the service reported were
        // spent all the same), not the after-turn ones (self-notes, learned
        // procedures, the search index).
        Message failed = m_placeholder.copyWith(result.text, false);
        failed.failed = true;
        engine._replaceMessage(placeholderId, failed);
        hooks->runAfterTurn(container, FinishedTurn{agent, m_sessionId, text, failed, result.failure, result.tools,
                                                    result.reported, engine.state().messages});
        turnPipelineLog.warning(QStringLiteral("the reply failed: ") + result.failure->describe() +
                    (result.failure->detail.isEmpty() ? QString() : QStringLiteral(" (") + result.failure->detail + u')'));
        co_return;
    }
    if (result.tools) {
        bubble = m_placeholder.copyWith(result.text, false, std::nullopt, result.proposals);
        engine._replaceMessage(placeholderId, bubble);
    }

    // 6. The final reply under the bubble's id; the after-turn hooks.
    Message reply = bubble;
    reply.isTyping = false;
    reply.injectedSkillIds = prompt.injectedSkillIds;
    co_await m_scope(repo->addMessage(m_sessionId, reply));
    engine._replaceMessage(placeholderId, reply);
    hooks->runAfterTurn(container, FinishedTurn{agent, m_sessionId, text, reply, std::nullopt, result.tools,
                                                result.reported, engine.state().messages});
    engine._setLastMessageAt(container.read(clockProvider).now());
}

} // namespace corvanell
