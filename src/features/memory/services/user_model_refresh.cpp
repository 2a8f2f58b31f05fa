/*
 * Gathers recent chat messages across the agents and hands them to the user model service, whose
 * outcome is returned with the number of turns sent. Conversations are read one agent after
 * another, then the combined list is cut to the newest turns.
 */
#include "features/memory/services/user_model_refresh.h"

#include "core/di/container.h"
#include "core/network/fast_api_client.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"

namespace corvanell {

QCoro::Task<QList<RefreshTurn>> collectRefreshTurns(Container &container) {
    QList<Agent> agents;
    // Copied because the loop below suspends, and a pointer into the notifier's state might not
    // outlive that.
    if (const auto *list = container.read(agentListProvider).state().value()) agents = *list;
    const auto repository = container.hold(chatRepositoryProvider);
    QList<RefreshTurn> turns;
    for (const Agent &agent : agents) {
        const ChatSession session = co_await repository->getOrCreateSession(agent.id);
        const QList<Message> messages = co_await repository->getMessages(session.id);
        for (const Message &m : messages) {
            if (m.isTyping || m.content.trimmed().isEmpty()) continue;
            if (m.role != MessageRole::user && m.role != MessageRole::agent) continue;
            turns.append({m.role == MessageRole::user ? QStringLiteral("user") : QStringLiteral("agent"), m.content,
                          agent.name, m.timestamp.toUTC().toString(Qt::ISODateWithMs)});
        }
    }
    co_return newestRefreshTurns(std::move(turns));
}

QCoro::Task<UserModelRefreshResult> refreshUserModel(Container &container) {
    auto service = container.hold(userModelServiceProvider);
    UserModelRefreshResult result;
    if (!container.read(fastApiClientProvider).isAvailable()) {
        // The service answers an unavailable backend before looking at the turns, so an empty list
        // suffices and turnsSent stays 0.
        result.outcome = co_await service->refresh({});
        co_return result;
    }
    const QList<RefreshTurn> turns = co_await collectRefreshTurns(container);
    // Counted after the cut and before the request, so a failed refresh still reports it.
    result.turnsSent = int(turns.size());
    result.outcome = co_await service->refresh(turns);
    co_return result;
}

} // namespace corvanell
