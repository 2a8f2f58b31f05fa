#pragma once

#include "core/utils/ordered_json.h"
#include "shared/models/message.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanell {

// A tool call waiting for the user's yes or no. `input` is the call's input
// as the chat shows it (prettyToolInput).
struct PendingToolApproval {
    QString approvalId;  // the tool-use id the model gave
    QString agentId;
    QString agentName;
    QString toolName;
    QString input;

    bool operator==(const PendingToolApproval &) const = default;
};

struct ChatSessionChanges;

// The conversation of the user with one agent. The record (ids,
// participants, times) is stored as JSON; the messages live in the chat
// database and `pendingApproval` only in memory. `messages` is implicitly
// shared, so copying a session is cheap.
struct ChatSession {
    QString id;
    QString agentId;
    QStringList participantAgentIds;
    QList<Message> messages;
    QDateTime createdAt;
    std::optional<QDateTime> lastMessageAt;
    std::optional<PendingToolApproval> pendingApproval;

    // `participantAgentIds`, or the agent alone when that list is empty.
    QStringList participants() const;

    // "id", "agentId", "participantAgentIds", "createdAt", "lastMessageAt"
    // (milliseconds since the epoch, or null).
    OrderedJson toJson() const;
    // Throws on a malformed record (id or agent id not text, a participant
    // that is not text). Read sessions have no messages and no approval.
    static ChatSession fromJson(const QJsonObject &json);

    // id, agentId and createdAt never change.
    ChatSession copyWith(const ChatSessionChanges &changes) const;
};

struct ChatSessionChanges {
    std::optional<QStringList> participantAgentIds;
    std::optional<QList<Message>> messages;
    std::optional<QDateTime> lastMessageAt;
    std::optional<PendingToolApproval> pendingApproval;
    bool clearPendingApproval = false;  // wins over `pendingApproval`
};

} // namespace corvanell
