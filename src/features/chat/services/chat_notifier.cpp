#include "features/chat/services/chat_notifier.h"

#include "features/agents/services/tool_loop.h"
#include "features/chat/repositories/chat_repository.h"

namespace corvanell {

struct ChatNotifier::ApprovalWaiter {};

QString ChatSystemPrompt::joined() const {
    QString s = stablePrompt + QLatin1Char('\n') + dynamicPrompt;
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

ChatNotifier::ChatNotifier(QString agentId, Container &container, QObject *parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_container(&container) {}

ChatNotifier::~ChatNotifier() = default;

QCoro::Task<> ChatNotifier::sendMessage(QString, QList<MessageAttachment>) { co_return; }
void ChatNotifier::approveTool(const QString &) {}
void ChatNotifier::denyTool(const QString &) {}
QCoro::Task<> ChatNotifier::resolveProposal(ProposalDecision, QString, QString, std::optional<OrderedJson>) {
    co_return;
}
void ChatNotifier::appendSystemEvent(const ChatSession &, const QString &) {}
QCoro::Task<> ChatNotifier::ready() { co_return; }

const Family<ChatNotifier, QString> chatProvider{"chat", [](Ref &ref, const QString &agentId) {
    return std::make_unique<ChatNotifier>(agentId, ref.container());
}};

QString prettyToolInput(const OrderedJson &) { return QStringLiteral("{}"); }

} // namespace corvanell
