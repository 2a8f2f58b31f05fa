#pragma once

#include "core/di/container.h"
#include "core/storage/chat_database.h"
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
// Every change is made in place and announced by the narrowest signal that
// describes it, so a list model never rebuilds for a streamed chunk and a
// new message costs the same in a chat of ten or ten thousand messages.
// Nobody keeps a copy of the message list across a change: the list is
// implicitly shared, and a change to a shared list copies all of it.
//   - reset(): the whole state was replaced (the first load);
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

    // Whether a message sent now is taken: the conversation has loaded, or
    // is loading (the turn waits for it), and its agent is in the agent
    // list. A turn sent otherwise stops at once and stores and shows
    // nothing, so a screen keeps the text instead.
    bool acceptsMessages() const { return !m_error && _findAgent(m_agentId).has_value(); }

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

    // Shows one system event at the end of conversation `sessionId`; never stored.
    void appendSystemEvent(const QString &sessionId, const QString &text);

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

    // The conversation is read a page at a time: `state().messages` holds
    // the newest messages (one page, or more until it holds the 43 earlier
    // messages a turn's history sends) and the older pages read since.
    static constexpr int kPageSize = 50;
    // Whether stored messages come before the first of `state().messages`.
    bool hasOlderMessages() const { return m_hasOlder; }
    // Reads the page before the first message held, off the UI thread, and
    // puts it before the others (`olderMessagesLoaded`). False when there was
    // none or a read is already under way.
    QCoro::Task<bool> loadOlderMessages();

Q_SIGNALS:
    void reset();
    void messageInserted(int row);
    void messageChanged(int row);
    void messageRemoved(int row);
    void pendingApprovalChanged();
    void sessionFieldsChanged();
    void readyChanged();
    void stateChanged();
    // `count` older messages now lead `state().messages` (rows 0 … count-1);
    // the rows that were there moved on by `count`.
    void olderMessagesLoaded(int count);
    // The messages before the held ones are counted (internal).
    void olderHistoryCounted();

private:
    // The stages of a turn work on the conversation through the steps below.
    friend class ChatTurn;

    // --- building -----------------------------------------------------------
    QCoro::Task<> _build();
    // Answers the delegated tasks that wait for this agent, one after another
    // (defined with the delegation code).
    QCoro::Task<> _pickUpDelegatedTasks(QString agentId, QString sessionId);
    // Opens the connection of the agent's model service ahead of a turn.
    void _warmUpModel();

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
    // `appended` inserted at the end of conversation `sessionId`, one row
    // signal each (nothing when the engine shows another conversation or
    // none yet). Appends in place: the cost does not grow with the chat.
    void _publishAppended(const QString &sessionId, const QList<Message> &appended,
                          std::optional<QStringList> participants = std::nullopt);
    // How many of the shown messages a turn's history takes (`inTurnHistory`),
    // kept as the list changes.
    qsizetype _historyCount() const { return m_historyCount; }
    // The same of the stored messages before the held ones: their count and
    // the first 4 (awaited by a turn). The chat store reads them with the
    // conversation, so they are there once it shows; a store that cannot is
    // asked for them off the UI thread right after.
    QCoro::Task<> _olderHistoryCounted();
    qsizetype _olderHistoryCount() const { return m_olderHistoryCount; }
    const QList<Message> &_olderHistoryHead() const { return m_olderHistoryHead; }
    // Counts what `_olderHistoryCount` tells, again while older pages were
    // read in the meantime.
    QCoro::Task<> _countOlderHistory();
    void _setLastMessageAt(QDateTime when);
    void _setPendingApproval(std::optional<PendingToolApproval> approval);
    // Shows the oldest waiting approval, or none; publishes only a change.
    void _showOldestApproval();

    QString m_agentId;
    QPointer<Container> m_container;
    ChatSession m_state;
    qsizetype m_historyCount = 0;
    // Paging: where the first held message sits, whether older ones exist,
    // what a turn's history takes of them.
    std::optional<ChatMessagePosition> m_olderFrom;
    bool m_hasOlder = false;
    bool m_loadingOlder = false;
    bool m_olderCounted = true;
    qsizetype m_olderHistoryCount = 0;
    QList<Message> m_olderHistoryHead;
    // The history messages the older pages have brought in so far: a count
    // under way subtracts those read while it ran.
    qsizetype m_olderPagesTaken = 0;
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
