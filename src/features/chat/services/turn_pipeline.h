#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"
#include "features/agents/services/tool_loop.h"
#include "features/chat/services/agent_turns_in_flight.h"
#include "features/chat/services/chat_notifier.h"
#include "features/chat/services/prompt_assembly.h"
#include "shared/models/message.h"
#include "shared/models/message_attachment.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace corvanell {

class TurnHooks;

// How a turn ends when its engine or the container went away while it
// waited: the turn stops at that wait, shows and stores nothing more, and
// runs no after-turn hook. Only `ChatTurn::run` catches it.
struct TurnEnded {};

// The owner scope of one turn's lifetime: the engine and the container the
// turn works for. Every wait of the turn goes through it; after a wait the
// turn goes on only while both live, and is ended (`TurnEnded`) otherwise,
// so code between two waits may use the engine and the container freely.
class TurnScope {
public:
    TurnScope(ChatNotifier &engine, Container &container) : m_engine(&engine), m_container(&container) {}

    bool alive() const { return m_engine && m_container; }
    // Ends the turn unless the engine and the container live.
    void ensureAlive() const {
        if (!alive()) throw TurnEnded{};
    }
    ChatNotifier &engine() const {
        ensureAlive();
        return *m_engine;
    }
    Container &container() const {
        ensureAlive();
        return *m_container;
    }
    // The engine, for callbacks that outlive a wait (null once it is gone).
    QPointer<ChatNotifier> engineHandle() const { return m_engine; }

    // Awaits `task`, then ends the turn if the engine or the container went away.
    template <class T>
    QCoro::Task<T> operator()(QCoro::Task<T> task) const {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            ensureAlive();
        } else {
            T value = co_await std::move(task);
            ensureAlive();
            co_return value;
        }
    }

private:
    QPointer<ChatNotifier> m_engine;
    QPointer<Container> m_container;
};

// One chat turn of an agent, as stages over its engine's conversation:
//   1. session state: the conversation and its agent, the spend cap;
//   2. turn assembly: the stored user message, the user-message hooks, the
//      typing bubble; a capped agent's earlier turns awaited and the cap
//      checked again; the history of the turns before;
//   3. prompt assembly: the outgoing message, windowing, the turn's tools,
//      the system prompt;
//   4. routing: the model for the turn (the router), its service;
//   5. the run: the tool loop or the stream (`runChatTurn`), tool calls
//      shown above the bubble at its time;
//   6. the reply stored under the bubble's id, the after-turn hooks, the
//      conversation's last activity; a failed reply is shown, not stored,
//      and runs the every-turn hooks only.
// What features add to a turn (prompt sources, hooks, tool sources) comes
// from `TurnHooks`.
// Shown in the bubble of a turn that failed before any of its reply arrived.
inline constexpr const char *kTurnFailedText = "Sorry, something went wrong and I couldn't finish that reply. Please try again.";

class ChatTurn {
public:
    ChatTurn(ChatNotifier &engine, Container &container) : m_scope(engine, container) {}

    // Runs the turn. A turn whose engine goes away ends quietly where it
    // waited; any other failure propagates.
    QCoro::Task<> run(QString text, QList<MessageAttachment> attachments);

private:
    QCoro::Task<> stages(QString text, QList<MessageAttachment> attachments);
    // Begins the turn's count of what it costs. An agent over its cap as it
    // stands: stores and shows the over-the-cap notice instead of the turn,
    // and true. False when the agent may spend.
    QCoro::Task<bool> stopAtSpendCap();
    // A capped agent's turn, once its message and typing bubble are shown:
    // waits for the agent's turns begun before it to count their cost. When
    // they took the agent over its cap, the bubble becomes the stored
    // over-the-cap notice, and true.
    QCoro::Task<bool> stopAtSpendCapAfterEarlierTurns();
    // The turn's tool callbacks: approvals in this conversation, tool calls
    // and the over-the-cap line shown above the bubble at its time.
    ToolApprovalCallback approvalCallback() const;
    ToolReportCallback reportCallback() const;
    ToolCapCallback capCallback() const;

    static std::optional<Message> lastAgentReply(const QList<Message> &messages);
    // The history of the turns before the one of `userMessageId`, as the
    // conversation stands now: with the replies of turns that ended while
    // this one waited, without this turn's rows or any after them. With the
    // message no longer shown, the history as the engine counts it.
    static TurnHistoryEnds historyBefore(const ChatNotifier &engine, const QString &userMessageId);
    // A turn that failed after its typing bubble was shown: the bubble stops
    // typing, keeping what was streamed, or says the reply failed. It is
    // shown, not stored: storing may be what failed.
    void settleBubbleAfterFailure();

    TurnScope m_scope;
    Agent m_agent;
    QString m_sessionId;
    Message m_placeholder;  // the typing bubble
    // In flight until the turn has counted its cost (the turn's end).
    AgentTurnsInFlight::Ticket m_inFlight;
    // A capped agent's turns begun before this one, still in flight.
    QList<QFuture<void>> m_earlierTurns;
};

} // namespace corvanell
