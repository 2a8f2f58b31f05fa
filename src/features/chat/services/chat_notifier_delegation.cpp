// Delegation from a chat, adding agents to a conversation, and the pick-up of
// delegated tasks that wait for this agent.
#include "features/chat/services/chat_notifier.h"

namespace corvanell {

QCoro::Task<> ChatNotifier::delegate(QString task, QString targetAgentId) {
    Q_UNUSED(task);
    Q_UNUSED(targetAgentId);
    co_return;
}

QCoro::Task<> ChatNotifier::addAgentToSession(QString agentId) {
    Q_UNUSED(agentId);
    co_return;
}

QCoro::Task<> ChatNotifier::_pickUpDelegatedTasks(QString agentId, QString sessionId) {
    Q_UNUSED(agentId);
    Q_UNUSED(sessionId);
    co_return;
}

} // namespace corvanell
