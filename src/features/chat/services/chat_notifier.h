#pragma once

#include "core/di/container.h"
#include "core/utils/ordered_json.h"
#include "features/agents/models/agent.h"
#include "features/chat/models/chat_session.h"
#include "features/chat/services/prompt_assembly.h"
#include "shared/models/message.h"
#include "shared/models/message_attachment.h"
#include "shared/services/llm/cascade_router.h"
#include "shared/services/llm/llm_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class ApprovalWaiter;
class ChatRepository;
struct ResolvedToolCall;
struct TurnTokens;

// The user's answer to an action card.
enum class ProposalDecision { confirm, modify, decline };

// The chat engine of one agent, reached through `chatProvider` (one per agent
// id, kept for the container's life). Its state is the agent's ChatSession:
// loading until the stored conversation is read, then ready (or failed).
//
// Every change replaces the session value (the message list is implicitly
// shared, so that is cheap) and emits the narrowest signal that describes
// it, so a list model never rebuilds for a streamed chunk:
//   - reset(): the whole state was replaced (first load, or a publication
//     that started from an older copy of the session);
//   - messageInserted(row) / messageChanged(row) / messageRemoved(row);
//   - pendingApprovalChanged(), sessionFieldsChanged() (participants,
//     lastMessageAt);
//   - stateChanged() after any of the above, for observers that only need to
//     know that something moved (never rebuild a list on it).
class ChatNotifier : public QObject {
    Q_OBJECT
public:
    ChatNotifier(QString agentId, Container &container, QObject *parent = nullptr);
    ~ChatNotifier() override;

    const QString &agentId() const { return m_agentId; }
    // The current conversation; an empty session while not ready.
    const ChatSession &state() const { return m_state; }
    bool isReady() const { return m_ready; }
    bool isLoading() const { return !m_ready && !m_error; }
    // The failure of the load, or empty.
    QString errorText() const { return m_error.value_or(QString()); }

    // One chat turn of the agent (`ChatTurn`): spend check, the stored user
    // message and its hooks, the typing bubble, the prompt, routing, the tool
    // loop or the stream, storage, the after-turn hooks (`TurnHooks`).
    // Screens start it with `detach` and do not wait for it.
    QCoro::Task<> sendMessage(QString text, QList<MessageAttachment> attachments = {});

    // End the wait of a tool call that asks for approval (unknown ids: nothing).
    void approveTool(const QString &approvalId);
    void denyTool(const QString &approvalId);

    // Settles a pending action card of an agent message and stores the
    // user's resolution text as a user message (no model turn). Storage
    // failures propagate.
    QCoro::Task<> resolveProposal(ProposalDecision decision, QString messageId, QString proposalId,
                                  std::optional<OrderedJson> modifiedPayload = std::nullopt);

    // Hands a task to another agent from this conversation and streams its
    // answer here (defined with the delegation code).
    QCoro::Task<> delegate(QString task, QString targetAgentId);
    // Adds an agent to the conversation's participants (memory only) and
    // stores a "joined the chat" event.
    QCoro::Task<> addAgentToSession(QString agentId);

    // Publishes `session` with one system event appended; never stored.
    void appendSystemEvent(const ChatSession &session, const QString &text);

    // The wait of a tool call that needs the user's approval, started in
    // conversation `sessionId`: refused at once when that is not the current
    // conversation; otherwise listed on the approval bus and queued for the
    // conversation until approveTool/denyTool. The conversation shows the
    // oldest waiting call, and the next one once that is answered, so every
    // turn that waits (two turns of the agent may) can be answered. A second
    // wait under the same id refuses the first.
    QCoro::Task<bool> awaitUserApproval(Agent agent, OrderedJson input, QString sessionId, QString toolName,
                                        QString toolUseId);

    // Completes once the state is ready or failed (tests, callers that must
    // not act on the empty session).
    QCoro::Task<> ready();

Q_SIGNALS:
    void reset();
    void messageInserted(int row);
    void messageChanged(int row);
    void messageRemoved(int row);
    void pendingApprovalChanged();
    void sessionFieldsChanged();
    void readyChanged();
    void stateChanged();

private:
    // The stages of a turn work on the conversation through the steps below.
    friend class ChatTurn;

    // --- building -----------------------------------------------------------
    QCoro::Task<> _build();
    // Answers the delegated tasks that wait for this agent, one after another
    // (defined with the delegation code).
    QCoro::Task<> _pickUpDelegatedTasks(QString agentId, QString sessionId);

    // --- steps shared by the send and delegation paths ----------------------
    std::optional<Agent> _findAgent(const QString &agentId) const;
    ChatRepository &_chatRepo() const;
    std::shared_ptr<LlmService> _llmFor(const QString &modelId) const;
    std::optional<int> _maxOutputTokensFor(const Agent &agent) const;
    QCoro::Task<RouterDecision> _routeModelDecision(Agent agent, bool hasTools, QString userText);
    void _logRoutingDecision(const Agent &agent, const RouterDecision &decision, const TurnTokens &tokens);
    // Puts `message` in place of every message with that id; nothing without a session.
    void _replaceMessage(const QString &messageId, const Message &message);
    // Puts `message` just before the message with the placeholder id; nothing
    // when that id is absent.
    void _insertBeforeTyping(const QString &placeholderId, const Message &message);
    // The prompt assembly over this engine's container (`assembleSystemPrompt`).
    QCoro::Task<ChatSystemPrompt> _systemPromptFor(Agent agent, QString userText, bool transactional = false);
    // Shows and stores a tool call above the typing bubble, placed at the
    // bubble's time (the reply keeps it).
    void _reportToolCall(const Agent &agent, const QString &sessionId, const QString &placeholderId,
                         const QDateTime &placeholderTime, const ResolvedToolCall &call);
    // One line above the bubble: a reply asked for more tool calls than a
    // reply may make, and the rest were refused.
    void _reportToolCallsOverCap(const Agent &agent, const QString &sessionId, const QString &placeholderId,
                                 const QDateTime &placeholderTime, int asked, int refused);
    Message _newMessage(MessageRole role, MessageType type, QString content,
                        std::optional<QString> agentId = std::nullopt) const;

    // --- publication ----------------------------------------------------------
    // `base` with `appended` at its end. When the state still holds the very
    // list `base` was read from, this is an insertion of rows; otherwise the
    // state is replaced (reset).
    void _publishAppended(const ChatSession &base, const QList<Message> &appended,
                          std::optional<QStringList> participants = std::nullopt);
    // The whole state replaced.
    void _publishReset(ChatSession session);
    void _setLastMessageAt(QDateTime when);
    void _setPendingApproval(std::optional<PendingToolApproval> approval);
    // Shows the oldest waiting approval, or none; publishes only a change.
    void _showOldestApproval();

    QString m_agentId;
    QPointer<Container> m_container;
    ChatSession m_state;
    bool m_ready = false;
    std::optional<QString> m_error;
    bool m_pickUpScheduled = false;
    // Approval id -> the waiting turn's completion.
    QHash<QString, std::shared_ptr<ApprovalWaiter>> m_approvals;
    // The approvals waiting in this conversation, oldest first.
    QList<PendingToolApproval> m_waiting;

};

// The chat engine of each agent, built on first read and never released.
extern const Family<ChatNotifier, QString> chatProvider;

// A tool call's input as the chat shows it: "{}" for an empty map, else
// "{\n" + one `  "key": value` line per member joined with ",\n" + "\n}".
// Numbers and booleans plainly, null as null, anything else as quoted text
// with its double quotes escaped.
QString prettyToolInput(const OrderedJson &input);

} // namespace corvanell
