/*
 * Converts a chat session's record to and from JSON and makes changed copies of it. Reading is
 * strict about the ids and participants and throws instead of repairing them. Messages and a
 * pending approval are left out of the record, so a session that is read back starts without them.
 */
#include "features/chat/models/chat_session.h"

#include <QJsonArray>
#include <stdexcept>

namespace corvanell {

QStringList ChatSession::participants() const {
    if (!participantAgentIds.isEmpty()) return participantAgentIds;
    return {agentId};
}

OrderedJson ChatSession::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id.toStdString();
    json["agentId"] = agentId.toStdString();
    OrderedJson ids = OrderedJson::array();
    // Writes the raw list, not `participants()`, so an empty list stays empty when read back.
    for (const auto &p : participantAgentIds) ids.push_back(p.toStdString());
    json["participantAgentIds"] = ids;
    json["createdAt"] = createdAt.toMSecsSinceEpoch();
    if (lastMessageAt)
        json["lastMessageAt"] = lastMessageAt->toMSecsSinceEpoch();
    else
        json["lastMessageAt"] = nullptr;
    return json;
}

ChatSession ChatSession::fromJson(const QJsonObject &json) {
    const auto id = json.value(QStringLiteral("id"));
    const auto agentId = json.value(QStringLiteral("agentId"));
    if (!id.isString() || !agentId.isString()) throw std::runtime_error("chat session without id or agent id");
    ChatSession s;
    s.id = id.toString();
    s.agentId = agentId.toString();
    const auto participants = json.value(QStringLiteral("participantAgentIds"));
    // An absent or null list is accepted and stays empty, which `participants()` then answers with
    // the agent alone; any other non-list value throws.
    if (participants.isArray()) {
        for (const auto &p : participants.toArray()) {
            if (!p.isString()) throw std::runtime_error("chat session participant is not text");
            s.participantAgentIds.append(p.toString());
        }
    } else if (!participants.isUndefined() && !participants.isNull()) {
        throw std::runtime_error("chat session participants are not a list");
    }
    s.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    s.lastMessageAt = dateTimeFromJsonNullable(json.value(QStringLiteral("lastMessageAt")));
    return s;
}

ChatSession ChatSession::copyWith(const ChatSessionChanges &c) const {
    ChatSession s = *this;
    // An unset field keeps the old value, so `lastMessageAt` can be replaced but not cleared.
    if (c.participantAgentIds) s.participantAgentIds = *c.participantAgentIds;
    if (c.messages) s.messages = *c.messages;
    if (c.lastMessageAt) s.lastMessageAt = *c.lastMessageAt;
    if (c.pendingApproval) s.pendingApproval = *c.pendingApproval;
    // Runs after the assignment above, so clearing wins when both are given.
    if (c.clearPendingApproval) s.pendingApproval.reset();
    return s;
}

} // namespace corvanell
