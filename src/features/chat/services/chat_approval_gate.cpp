/*
 * Passes a tool's approval question to the chat of the asking agent and returns the answer, or
 * false when the container is gone or the chat is not ready.
 */
#include "features/chat/services/chat_approval_gate.h"

#include "features/chat/services/chat_notifier.h"

namespace corvanell {

QCoro::Task<bool> ChatApprovalGate::requestApproval(Agent agent, QString toolUseId, QString toolName,
                                                    OrderedJson input) {
    // The QPointer turns null once the container is destroyed.
    if (!m_container) co_return false;
    auto chat = m_container->hold(chatProvider, agent.id);
    co_await chat->ready();
    if (!chat->isReady()) co_return false;
    // Taken after the wait, so the question carries the session the chat holds once loaded.
    const QString sessionId = chat->state().id;
    co_return co_await chat->awaitUserApproval(std::move(agent), std::move(input), sessionId, std::move(toolName),
                                                std::move(toolUseId));
}

const Provider<ToolApprovalGate> toolApprovalGateProvider{
    "toolApprovalGate", perUser, [](Ref &ref) -> std::unique_ptr<ToolApprovalGate> {
        return std::make_unique<ChatApprovalGate>(ref.container());
    }};

} // namespace corvanell
