#include "features/chat/services/chat_notifier.h"

#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/json_plain_text.h"
#include "core/utils/logger.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/services/tool_loop.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/chat/chat_log.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/chat/services/approval_waiter.h"
#include "features/chat/services/turn_pipeline.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "features/workspace/services/audit_log_service.h"
#include "shared/services/llm/llm_provider_registry.h"

#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {
const AppLogger chatNotifierLog(lcChat, "ChatNotifier");

QString newMessageId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The earlier messages a turn's history sends from the end of the
// conversation (`windowChatHistory`: the last 40 of 44 with the new one).
constexpr qsizetype kHistoryFromEnd = 43;

QString resolutionText(ProposalDecision decision, const QString &title, const std::optional<OrderedJson> &payload) {
    switch (decision) {
    case ProposalDecision::confirm:
        return QStringLiteral("Confirmed: ") + title;
    case ProposalDecision::modify:
        return QStringLiteral("Modified: ") + title +
               (payload ? QStringLiteral(" — new values: ") + toCompactText(*payload) : QString());
    case ProposalDecision::decline:
        break;
    }
    return QStringLiteral("Declined: ") + title;
}

} // namespace

QString prettyToolInput(const OrderedJson &input) {
    if (!input.is_object() || input.empty()) return QStringLiteral("{}");
    QStringList lines;
    for (auto it = input.begin(); it != input.end(); ++it) {
        const OrderedJson &v = it.value();
        QString rendered;
        if (v.is_null())
            rendered = QStringLiteral("null");
        else if (v.is_number() || v.is_boolean())
            rendered = jsonPlainText(v);
        else
            rendered = QLatin1Char('"') + jsonPlainText(v).replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                       QLatin1Char('"');
        lines << QStringLiteral("  \"") + QString::fromStdString(it.key()) + QStringLiteral("\": ") + rendered;
    }
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}");
}

// --- life ------------------------------------------------------------------

ChatNotifier::ChatNotifier(QString agentId, Container &container, QObject *parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_container(&container) {
    detach(_build(), "ChatNotifier");
}

ChatNotifier::~ChatNotifier() {
    // A turn waiting for the user's answer would otherwise wait forever: its
    // wait is refused on the next turn of the event loop (not inside this
    // destructor), and the tool loop then stops, as this engine is gone.
    for (const auto &waiter : std::as_const(m_approvals))
        QTimer::singleShot(0, waiter.get(), [waiter] { waiter->complete(false); });
}

QCoro::Task<> ChatNotifier::_build() {
    QPointer<ChatNotifier> self(this);
    if (!m_container) co_return;
    const QString agentId = m_agentId;
    auto repo = m_container->hold(chatRepositoryProvider);
    // The grants a tool turn checks start loading now, well before a turn
    // can run (a turn still waits for them if they are not in yet).
    m_container->read(capabilityResolverProvider);
    try {
        ChatSession session = co_await repo->getOrCreateSession(agentId);
        if (!self) co_return;
        if (session.participantAgentIds.isEmpty()) session.participantAgentIds = {agentId};
        // The newest page, read off the UI thread, and more pages while they
        // do not yet hold the earlier messages a turn's history sends. What
        // comes before them is counted once the rows are shown (below).
        ChatMessagePage page = co_await repo->getConversationEnd(session.id, kPageSize, kHistoryFromEnd);
        if (!self) co_return;
        const qsizetype counted = std::count_if(page.messages.cbegin(), page.messages.cend(), inTurnHistory);
        session.messages = std::move(page.messages);
        m_state = std::move(session);
        m_historyCount = counted;
        m_olderFrom = page.oldest;
        m_hasOlder = page.hasOlder;
        m_olderCounted = !m_hasOlder;
        m_ready = true;
    } catch (...) {  // becomes the conversation's load error, shown by the screen
        if (!self) co_return;
        m_error = currentExceptionText();
        chatNotifierLog.error(QStringLiteral("loading the chat failed"), *m_error);
        Q_EMIT readyChanged();
        Q_EMIT stateChanged();
        co_return;
    }
    // The count of the older messages (which reads every one of them) starts
    // on the pool before the rows are made, and a turn sent before it is in
    // waits for it.
    if (!m_olderCounted) detach(_countOlderHistory(), "ChatNotifier");
    Q_EMIT reset();
    Q_EMIT readyChanged();
    Q_EMIT stateChanged();
    if (!m_pickUpScheduled) {
        m_pickUpScheduled = true;
        const QString sessionId = m_state.id;
        QTimer::singleShot(0, this, [this, agentId, sessionId] {
            detach(_pickUpDelegatedTasks(agentId, sessionId), "ChatNotifier");
        });
    }
    _warmUpModel();
}

void ChatNotifier::_warmUpModel() {
    // The model's connection opens while the user reads and types, not with
    // the first Send: nothing is sent, and without a configured provider the
    // service has no server to open.
    try {
        if (!m_container) return;
        if (const auto agent = _findAgent(m_agentId)) _llmFor(agent->modelId)->warmUp();
    } catch (...) {  // only a head start: the first request opens its own connection
        chatNotifierLog.warning(QStringLiteral("model connection not warmed: ") + currentExceptionText());
    }
}

QCoro::Task<> ChatNotifier::ready() {
    QPointer<ChatNotifier> self(this);
    if (m_ready || m_error) co_return;
    co_await qCoro(this, &ChatNotifier::readyChanged);
    Q_UNUSED(self);
}

// --- paging --------------------------------------------------------------------

QCoro::Task<> ChatNotifier::_countOlderHistory() {
    QPointer<ChatNotifier> self(this);
    if (!self || !m_container || m_olderCounted) co_return;
    const std::optional<ChatMessagePosition> from = m_olderFrom;
    const qsizetype takenBefore = m_olderPagesTaken;
    auto repo = m_container->hold(chatRepositoryProvider);
    ChatMessagesBefore older = co_await repo->countMessagesBefore(m_state.id, from, 4);
    if (!self) co_return;
    if (!m_hasOlder) {  // every older page was read meanwhile
        m_olderHistoryCount = 0;
        m_olderHistoryHead.clear();
    } else {
        // Pages read meanwhile (one at a time, each just before the first
        // held message) are the newest of what was counted: they are held now.
        m_olderHistoryCount = std::max<qsizetype>(0, older.counted - (m_olderPagesTaken - takenBefore));
        m_olderHistoryHead = older.head.mid(0, m_olderHistoryCount);
    }
    m_olderCounted = true;
    Q_EMIT olderHistoryCounted();
}

QCoro::Task<> ChatNotifier::_olderHistoryCounted() {
    QPointer<ChatNotifier> self(this);
    if (m_olderCounted) co_return;
    co_await qCoro(this, &ChatNotifier::olderHistoryCounted);
    Q_UNUSED(self);
}

QCoro::Task<bool> ChatNotifier::loadOlderMessages() {
    QPointer<ChatNotifier> self(this);
    if (!m_ready || !m_hasOlder || m_loadingOlder || !m_container) co_return false;
    m_loadingOlder = true;
    auto repo = m_container->hold(chatRepositoryProvider);
    const QString sessionId = m_state.id;
    ChatMessagePage page = co_await repo->getMessagePage(sessionId, kPageSize, m_olderFrom);
    if (!self) co_return false;
    m_loadingOlder = false;
    if (sessionId != m_state.id) co_return false;
    m_hasOlder = page.hasOlder && page.oldest;
    if (page.oldest) m_olderFrom = page.oldest;
    const qsizetype taken = std::count_if(page.messages.cbegin(), page.messages.cend(), inTurnHistory);
    m_historyCount += taken;
    m_olderPagesTaken += taken;
    if (m_olderCounted) {
        // What was counted before the held messages now partly is held.
        m_olderHistoryCount = m_hasOlder ? std::max<qsizetype>(0, m_olderHistoryCount - taken) : 0;
        m_olderHistoryHead = m_olderHistoryHead.mid(0, m_olderHistoryCount);
    }
    const int count = int(page.messages.size());
    if (count > 0) {
        page.messages.append(m_state.messages);
        m_state.messages = std::move(page.messages);
    }
    Q_EMIT olderMessagesLoaded(count);
    Q_EMIT stateChanged();
    co_return count > 0;
}

// --- publication -----------------------------------------------------------

void ChatNotifier::_publishAppended(const QString &sessionId, const QList<Message> &appended,
                                   std::optional<QStringList> participants) {
    if (!m_ready || sessionId != m_state.id) return;
    const bool participantsChanged = participants && *participants != m_state.participantAgentIds;
    if (participants) m_state.participantAgentIds = *participants;
    for (const auto &m : appended) {
        m_state.messages.append(m);
        if (inTurnHistory(m)) ++m_historyCount;
        Q_EMIT messageInserted(int(m_state.messages.size() - 1));
    }
    if (participantsChanged) Q_EMIT sessionFieldsChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::_replaceMessage(const QString &messageId, const Message &message) {
    if (!m_ready) return;
    // Ids are unique and a streamed reply is the newest row: search from the
    // end and stop at the match, so a chunk costs no walk of the whole chat.
    for (qsizetype row = m_state.messages.size() - 1; row >= 0; --row) {
        if (m_state.messages.at(row).id != messageId) continue;
        m_historyCount += qsizetype(inTurnHistory(message)) - qsizetype(inTurnHistory(m_state.messages.at(row)));
        m_state.messages[row] = message;
        Q_EMIT messageChanged(int(row));
        Q_EMIT stateChanged();
        return;
    }
}

void ChatNotifier::_insertBeforeTyping(const QString &placeholderId, const Message &message) {
    if (!m_ready) return;
    for (qsizetype row = m_state.messages.size() - 1; row >= 0; --row) {
        if (m_state.messages.at(row).id != placeholderId) continue;
        m_state.messages.insert(row, message);
        if (inTurnHistory(message)) ++m_historyCount;
        Q_EMIT messageInserted(int(row));
        Q_EMIT stateChanged();
        return;
    }
}

void ChatNotifier::_setLastMessageAt(QDateTime when) {
    if (!m_ready) return;
    m_state.lastMessageAt = std::move(when);
    Q_EMIT sessionFieldsChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::_setPendingApproval(std::optional<PendingToolApproval> approval) {
    if (!m_ready) return;
    m_state.pendingApproval = std::move(approval);
    Q_EMIT pendingApprovalChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::appendSystemEvent(const QString &sessionId, const QString &text) {
    _publishAppended(sessionId, {_newMessage(MessageRole::system, MessageType::systemEvent, text)});
}

Message ChatNotifier::_newMessage(MessageRole role, MessageType type, QString content,
                                  std::optional<QString> agentId) const {
    Message m;
    m.id = newMessageId();
    m.content = std::move(content);
    m.role = role;
    m.agentId = std::move(agentId);
    m.timestamp = m_container ? m_container->read(clockProvider).now() : QDateTime::currentDateTime();
    m.type = type;
    return m;
}

// --- private steps -----------------------------------------------------------

std::optional<Agent> ChatNotifier::_findAgent(const QString &agentId) const {
    if (!m_container) return std::nullopt;
    const auto *agents = m_container->read(agentListProvider).state().value();
    if (!agents) return std::nullopt;
    for (const auto &agent : *agents)
        if (agent.id == agentId) return agent;
    return std::nullopt;
}

ChatRepository &ChatNotifier::_chatRepo() const { return m_container->read(chatRepositoryProvider); }

std::shared_ptr<LlmService> ChatNotifier::_llmFor(const QString &modelId) const {
    return m_container->hold(resolvedLlmServiceProvider, modelId);
}

std::optional<int> ChatNotifier::_maxOutputTokensFor(const Agent &agent) const {
    const auto role = findAgentRoleTemplate(agent.roleTemplateId);
    if (!role || !role->maxOutputTokens) return std::nullopt;
    return int(*role->maxOutputTokens);
}

QCoro::Task<RouterDecision> ChatNotifier::_routeModelDecision(Agent agent, bool hasTools, QString userText) {
    auto router = m_container->hold(cascadeRouterProvider);
    co_return co_await router->route(agent.modelId, hasTools, userText);
}

void ChatNotifier::_logRoutingDecision(const Agent &agent, const RouterDecision &decision, const TurnTokens &tokens) {
    try {
        if (!m_container) return;
        m_container->read(analyticsServiceProvider)
            .recordRoutingDecision(agent.id, tokens.input, enumName(routerIntentNames, decision.intent), agent.modelId,
                                   tokens.output, decision.reason, decision.modelId, tokens.cacheWrite,
                                   tokens.cacheRead);
    } catch (...) {  // usage history is a record beside the reply: the turn stands without it
        chatNotifierLog.warning(QStringLiteral("routing decision not recorded: ") + currentExceptionText());
    }
}



// --- the system prompt ---------------------------------------------------------

QCoro::Task<ChatSystemPrompt> ChatNotifier::_systemPromptFor(Agent agent, QString userText, bool transactional) {
    return assembleSystemPrompt(m_container, std::move(agent), std::move(userText), transactional);
}


// --- approvals ---------------------------------------------------------------

QCoro::Task<bool> ChatNotifier::awaitUserApproval(Agent agent, OrderedJson input, QString sessionId,
                                                   QString toolName, QString toolUseId) {
    QPointer<ChatNotifier> self(this);
    if (!m_ready || m_state.id != sessionId || !m_container) co_return false;
    auto bus = m_container->hold(approvalEventBusProvider);
    auto waiter = std::make_shared<ApprovalWaiter>();
    const auto previous = m_approvals.value(toolUseId);
    m_approvals.insert(toolUseId, waiter);
    const PendingToolApproval approval{toolUseId, agent.id, agent.name, toolName, prettyToolInput(input)};
    const auto sameId = [&toolUseId](const PendingToolApproval &p) { return p.approvalId == toolUseId; };
    // The newer call under an id is a new request: it queues behind the others.
    m_waiting.removeIf(sameId);
    m_waiting.append(approval);
    _showOldestApproval();
    bus->add(approval);
    if (previous) {
        // The earlier wait under this id would otherwise never end: it is
        // refused, on the next turn of the loop so that it does not run
        // inside this registration.
        previous->superseded = true;
        QTimer::singleShot(0, previous.get(), [previous] { previous->complete(false); });
    }
    if (!waiter->decision) co_await qCoro(waiter.get(), &ApprovalWaiter::decided);
    const bool decision = waiter->decision.value_or(false);
    if (!self || waiter->superseded) co_return decision;
    m_waiting.removeIf(sameId);
    _showOldestApproval();
    bus->resolve(toolUseId);
    co_return decision;
}

void ChatNotifier::_showOldestApproval() {
    std::optional<PendingToolApproval> oldest;
    if (!m_waiting.isEmpty()) oldest = m_waiting.first();
    if (oldest != m_state.pendingApproval) _setPendingApproval(std::move(oldest));
}

void ChatNotifier::approveTool(const QString &approvalId) {
    if (auto waiter = m_approvals.take(approvalId)) waiter->complete(true);
}

void ChatNotifier::denyTool(const QString &approvalId) {
    if (auto waiter = m_approvals.take(approvalId)) waiter->complete(false);
}



// --- reporting tool calls ------------------------------------------------------

void ChatNotifier::_reportToolCall(const Agent &agent, const QString &sessionId, const QString &placeholderId,
                                   const QDateTime &placeholderTime, const ResolvedToolCall &call) {
    if (!m_container) return;
    const QString target = agent.name + QStringLiteral(" → ") + call.toolName;
    auto &audit = m_container->read(auditLogServiceProvider);
    switch (call.result.kind) {
    case ToolResultKind::success:
        break;
    case ToolResultKind::error:
        audit.log(QStringLiteral("tool.error"), target, AuditSeverity::info, {{QStringLiteral("error"), call.result.text}});
        break;
    case ToolResultKind::denied:
        audit.log(QStringLiteral("tool.denied"), target, AuditSeverity::warn,
                  {{QStringLiteral("reason"), call.result.text}});
        break;
    case ToolResultKind::pendingApproval:
        audit.log(QStringLiteral("tool.pending_approval"), target, AuditSeverity::warn,
                  {{QStringLiteral("reason"), call.result.text}});
        break;
    }
    Message m = _newMessage(MessageRole::agent, MessageType::toolCall, QString(), agent.id);
    m.toolName = call.toolName;
    m.toolInput = prettyToolInput(call.input);
    m.toolOutput = call.result.text;
    m.toolIsError = call.result.kind != ToolResultKind::success;
    m.placedAt = placeholderTime;  // above the reply, which keeps the bubble's time, after a reload too
    detach(m_container->hold(chatRepositoryProvider)->addMessage(sessionId, m), "ChatNotifier");
    _insertBeforeTyping(placeholderId, m);
}

void ChatNotifier::_reportToolCallsOverCap(const Agent &agent, const QString &sessionId, const QString &placeholderId,
                                           const QDateTime &placeholderTime, int asked, int refused) {
    if (!m_container) return;
    // One pass over the pattern: a "%1" in the agent's name stays as it is.
    const QString text = QStringLiteral("%1 asked for %2 tool calls in one reply; only the first %3 were handled and "
                                        "the other %4 were refused.")
                             .arg(agent.name, QString::number(asked), QString::number(asked - refused),
                                  QString::number(refused));
    Message m = _newMessage(MessageRole::system, MessageType::systemEvent, text);
    m.placedAt = placeholderTime;  // above the reply, like the tool calls it speaks of
    detach(m_container->hold(chatRepositoryProvider)->addMessage(sessionId, m), "ChatNotifier");
    _insertBeforeTyping(placeholderId, m);
}


// --- sending -----------------------------------------------------------------------

QCoro::Task<> ChatNotifier::sendMessage(QString text, QList<MessageAttachment> attachments) {
    QPointer<ChatNotifier> self(this);
    // The conversation's newest page is read off the UI thread: a message sent
    // before it arrives waits for it rather than being dropped.
    if (isLoading()) co_await ready();
    if (!self || !m_ready || !m_container) co_return;
    ChatTurn turn(*this, *m_container);
    co_await turn.run(std::move(text), std::move(attachments));
}

// --- proposals ---------------------------------------------------------------------

QCoro::Task<> ChatNotifier::resolveProposal(ProposalDecision decision, QString messageId, QString proposalId,
                                            std::optional<OrderedJson> modifiedPayload) {
    QPointer<ChatNotifier> self(this);
    if (!m_ready || !m_container) co_return;
    const QString sessionId = m_state.id;
    const QString agentId = m_state.agentId;
    std::optional<Message> target;
    for (const auto &m : m_state.messages)
        if (m.id == messageId) {
            target = m;
            break;
        }
    if (!target) co_return;
    QList<MessageActionProposal> proposals = target->proposals;
    std::optional<MessageActionProposal> resolved;
    for (auto &p : proposals) {
        if (p.id != proposalId || p.state != ProposalState::pending || resolved) continue;
        switch (decision) {
        case ProposalDecision::confirm:
            p.state = ProposalState::confirmed;
            p.executedPayload = p.payload;
            break;
        case ProposalDecision::modify:
            p.state = ProposalState::modified;
            p.executedPayload = modifiedPayload ? *modifiedPayload : p.payload;
            break;
        case ProposalDecision::decline:
            p.state = ProposalState::declined;
            break;
        }
        resolved = p;
    }
    if (!resolved) co_return;
    auto repo = m_container->hold(chatRepositoryProvider);
    auto hooks = m_container->hold(turnHooksProvider);
    auto clock = m_container->hold(clockProvider);
    const Message updated = target->copyWith(std::nullopt, std::nullopt, std::nullopt, proposals);
    co_await repo->addMessage(sessionId, updated);
    if (!self) co_return;
    _replaceMessage(messageId, updated);

    const Message resolution = _newMessage(MessageRole::user, MessageType::text,
                                           resolutionText(decision, resolved->title, modifiedPayload));
    co_await repo->addMessage(sessionId, resolution);
    if (!self) co_return;
    if (m_ready) {
        _publishAppended(sessionId, {resolution});
        _setLastMessageAt(clock->now());
    }
    if (m_container) hooks->runProposalResolved(*m_container, ResolvedProposal{agentId, decision, target->injectedSkillIds});
}

const Family<ChatNotifier, QString> chatProvider{"chat", perUser, [](Ref &ref, const QString &agentId) {
    return std::make_unique<ChatNotifier>(agentId, ref.container());
}};

} // namespace corvanell
