// Delegation from a chat, adding agents to a conversation, and the pick-up of
// delegated tasks that wait for this agent.
#include "features/chat/services/chat_notifier.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "features/agent_teams/repositories/delegated_task_repository.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/chat/chat_log.h"
#include "features/chat/services/agent_turns_in_flight.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/turn_runner.h"
#include "features/workspace/services/audit_log_service.h"

#include <QPointer>
#include <QUuid>

namespace corvanell {

namespace {
const AppLogger chatNotifierDelegationLog(lcChat, "Delegation");

QString newHandOverId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// What the user reads when the delegate is over its spend cap.
QString delegateOverCapNotice(const QString &delegateName, const AgentBudgetState &budget) {
    return delegateName + QStringLiteral(" is over its cost cap ($") + QString::number(budget.spent, 'f', 2) +
           QStringLiteral(" of $") + QString::number(budget.cap, 'f', 0) + QStringLiteral(" ") +
           (budget.window == BudgetCapWindow::daily ? QStringLiteral("today") : QStringLiteral("this month")) +
           QStringLiteral("). The delegation was queued but not run — raise the cap in Agent settings.");
}

bool mayDelegateTo(const Agent &from, const QString &targetId) {
    // Task types and the approval flag of a rule play no part here.
    for (const auto &rule : from.delegationRules)
        if (rule.targetAgentId == targetId) return true;
    return false;
}

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {  // names an exception that is no std::exception
        return QStringLiteral("unknown error");
    }
}

} // namespace

QCoro::Task<> ChatNotifier::delegate(QString task, QString targetAgentId) {
    QPointer<ChatNotifier> self(this);
    if (!m_ready || !m_container) co_return;
    // Only what the delegation needs of the conversation: a copy of its
    // message list held across the stream would make every change copy it.
    const QString sessionId = m_state.id;
    const QStringList sessionParticipants = m_state.participants();
    const auto fromAgent = _findAgent(m_state.agentId);
    const auto target = _findAgent(targetAgentId);
    if (!fromAgent || !target) co_return;

    // Refusals are shown, never stored, and leave no other trace.
    if (!fromAgent->permissions.canDelegate) {
        appendSystemEvent(sessionId, fromAgent->name + QStringLiteral(" doesn't have delegation permission."));
        co_return;
    }
    if (!mayDelegateTo(*fromAgent, target->id)) {
        appendSystemEvent(sessionId, fromAgent->name + QStringLiteral(" isn't allowed to delegate to ") + target->name +
                                       QStringLiteral(". Add a delegation rule in ") + fromAgent->name +
                                       QStringLiteral("'s settings."));
        co_return;
    }

    Message delegation = _newMessage(MessageRole::agent, MessageType::delegation, task, fromAgent->id);
    delegation.delegationTargetAgentId = target->id;
    co_await _chatRepo().addMessage(sessionId, delegation);
    if (!self || !m_container) co_return;

    QStringList participants = sessionParticipants;
    if (!participants.contains(target->id)) participants.append(target->id);
    _publishAppended(sessionId, {delegation}, participants);

    // The event and the task share one id.
    Container &container = *m_container;
    const QDateTime now = container.read(clockProvider).now();
    const QString handOverId = newHandOverId();
    container.read(delegationEventBusProvider)
        .fire({handOverId, fromAgent->id, target->id, task, now, DelegationStatus::accepted});
    DelegatedTask record;
    record.id = handOverId;
    record.fromAgentId = fromAgent->id;
    record.toAgentId = target->id;
    record.description = task;
    record.status = DelegatedTaskStatus::pending;
    record.createdAt = now;
    // The task stays pending here; the delegate's own engine picks it up.
    detach(container.read(delegatedTaskListProvider).createTask(std::move(record)), "Chat");
    container.read(auditLogServiceProvider)
        .log(QStringLiteral("chat.delegate"), fromAgent->name + QStringLiteral(" → ") + target->name,
             AuditSeverity::info, {{QStringLiteral("task"), task}});

    // The delegate's cap counts the cost of its turns begun before this one.
    const AgentTurnsInFlight::Ticket inFlight = co_await beginCountedTurn(
        container.read(agentTurnsInFlightProvider), target->id,
        container.read(spendBudgetServiceProvider).stateFor(*target).has_value());
    if (!self || !m_container) co_return;
    const auto budget = m_container->read(spendBudgetServiceProvider).stateFor(*target);
    if (budget && budget->status == BudgetStatus::exceeded) {
        const Message notice = _newMessage(MessageRole::agent, MessageType::delegationResponse,
                                           delegateOverCapNotice(target->name, *budget), target->id);
        co_await _chatRepo().addMessage(sessionId, notice);
        if (!self) co_return;
        _publishAppended(sessionId, {notice});
        co_return;
    }

    if (!m_ready) co_return;
    Message placeholder = _newMessage(MessageRole::agent, MessageType::delegationResponse, QString(), target->id);
    placeholder.isTyping = true;
    _publishAppended(sessionId, {placeholder});

    const ChatSystemPrompt prompt = co_await _systemPromptFor(*target, task, true);
    if (!self) co_return;
    const RouterDecision decision = co_await _routeModelDecision(*target, false, task);
    if (!self) co_return;

    // Each piece replaces the bubble; a failure of the stream ends the
    // delegation here (the stored delegation, event, task and audit entry stay).
    TurnRunRequest request{
        .agent = *target,
        .llm = _llmFor(decision.modelId),
        .modelId = decision.modelId,
        .history = {LlmMessage::user(task)},
        .prompt = prompt,
        .maxOutputTokens = _maxOutputTokensFor(*target),
        .streamed =
            [self, placeholder](const QString &text) {
                if (self) self->_replaceMessage(placeholder.id, placeholder.copyWith(text, false));
            },
        .proceed = [self] { return !self.isNull(); },
    };
    const TurnRunResult result = co_await runChatTurn(std::move(request));
    if (!self || !result.finished) co_return;
    if (result.failure) {
        // The sentence stays in the bubble's place, but it is no answer: not
        // stored, not in later turns' history. Only tokens the service
        // reported are charged (they were spent all the same).
        Message failed = placeholder.copyWith(result.text, false);
        failed.failed = true;
        _replaceMessage(placeholder.id, failed);
        if (result.reported && m_container)
            m_container->read(analyticsServiceProvider).recordMessage(target->id, *result.reported);
        co_return;
    }

    const Message answer = placeholder.copyWith(result.text, false, prompt.injectedSkillIds);
    co_await _chatRepo().addMessage(sessionId, answer);
    if (!self || !m_container) co_return;
    _replaceMessage(placeholder.id, answer);

    // Without counts from the service, one token per four characters.
    const TurnTokens tokens = result.reported ? *result.reported : TurnTokens{task.size() / 4, answer.content.size() / 4};
    m_container->read(analyticsServiceProvider).recordMessage(target->id, tokens);
    _logRoutingDecision(*target, decision, tokens);
    if (m_ready) _setLastMessageAt(m_container->read(clockProvider).now());
}

QCoro::Task<> ChatNotifier::addAgentToSession(QString agentId) {
    QPointer<ChatNotifier> self(this);
    if (!m_ready) co_return;
    const QString sessionId = m_state.id;
    const auto agent = _findAgent(agentId);
    if (!agent) co_return;
    // The derived list: the conversation's own agent is always in it.
    const QStringList participants = m_state.participants();
    if (participants.contains(agentId)) co_return;

    const Message joined =
        _newMessage(MessageRole::system, MessageType::systemEvent, agent->name + QStringLiteral(" joined the chat"));
    co_await _chatRepo().addMessage(sessionId, joined);
    if (!self) co_return;
    // Participants live in the conversation's state only.
    _publishAppended(sessionId, {joined}, participants + QStringList{agentId});
}

QCoro::Task<> ChatNotifier::_pickUpDelegatedTasks(QString agentId, QString sessionId) {
    QPointer<ChatNotifier> self(this);
    if (!m_container) co_return;
    const std::shared_ptr<DelegatedTaskListNotifier> taskList = m_container->hold(delegatedTaskListProvider);
    const std::shared_ptr<DelegatedTaskRepository> taskStore = m_container->hold(delegatedTaskRepositoryProvider);

    const QList<DelegatedTask> waiting = co_await taskStore->getPendingForAgent(agentId);
    if (!self || waiting.isEmpty()) co_return;
    // Tasks for an agent the list does not (yet) hold stay as they are.
    const auto agent = _findAgent(agentId);
    if (!agent) co_return;

    for (const DelegatedTask &task : waiting) {
        co_await taskList->acceptTask(task.id);
        if (!self) co_return;

        const auto fromAgent = _findAgent(task.fromAgentId);
        const QString fromText = fromAgent ? fromAgent->name : task.fromAgentId;
        if (m_ready) {
            appendSystemEvent(m_state.id, QStringLiteral("Picking up task from ") + fromText + QStringLiteral(": \"") +
                                           task.description + QStringLiteral("\""));
        }

        std::exception_ptr failure;
        try {
            const ChatSystemPrompt prompt = co_await _systemPromptFor(*agent, task.description, true);
            if (!self) co_return;
            const RouterDecision decision = co_await _routeModelDecision(*agent, false, task.description);
            if (!self) co_return;
            // The whole answer in one request, on the runner every chat turn uses.
            TurnRunRequest request{
                .agent = *agent,
                .wholeReply = true,
                .llm = _llmFor(decision.modelId),
                .modelId = decision.modelId,
                .history = {LlmMessage::user(QStringLiteral("You have been delegated the following task by ") +
                                             fromText +
                                             QStringLiteral(". Complete it and report what you did.\n\nTask:\n") +
                                             task.description)},
                .prompt = prompt,
                .proceed = [self] { return !self.isNull(); },
            };
            const TurnRunResult answered = co_await runChatTurn(std::move(request));
            if (!self || !answered.finished) co_return;
            if (answered.failure) {
                // The model's failure sentence stays in view but is no answer: nothing is stored, the task fails.
                const QString why = answered.failure->describe();
                if (m_ready) appendSystemEvent(m_state.id, why);
                co_await taskList->failTask(task.id, QStringLiteral("Error: ") + why);
                if (!self) co_return;
                continue;
            }
            const QString &answer = answered.text;

            Message reply = _newMessage(MessageRole::agent, MessageType::delegationResponse, answer, agentId);
            reply.injectedSkillIds = prompt.injectedSkillIds;
            co_await _chatRepo().addMessage(sessionId, reply);
            if (!self || !m_container) co_return;
            if (m_ready) {
                _publishAppended(m_state.id, {reply});
                _setLastMessageAt(m_container->read(clockProvider).now());
            }

            _logRoutingDecision(*agent, decision,
                                TurnTokens{(task.description.size() + answer.size()) / 4, answer.size() / 4});
            co_await taskList->completeTask(task.id, answer);
        } catch (...) {  // the task fails with it below
            chatNotifierDelegationLog.warning(QStringLiteral("Delegated task %1 failed: %2").arg(task.id, currentExceptionText()));
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) co_await taskList->failTask(task.id, QStringLiteral("Error: ") + failureText(failure));
        if (!self) co_return;
    }
}

} // namespace corvanell
