#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"
#include "shared/models/message_action_proposal.h"
#include "shared/models/message_attachment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace corvanell {

enum class MessageRole { user, agent, system };
enum class MessageType { text, delegation, delegationResponse, systemEvent, toolCall };

inline constexpr std::array<EnumName<MessageRole>, 3> messageRoleNames{{
    {MessageRole::user, u"user"},
    {MessageRole::agent, u"agent"},
    {MessageRole::system, u"system"},
}};
inline constexpr std::array<EnumName<MessageType>, 5> messageTypeNames{{
    {MessageType::text, u"text"},
    {MessageType::delegation, u"delegation"},
    {MessageType::delegationResponse, u"delegationResponse"},
    {MessageType::systemEvent, u"systemEvent"},
    {MessageType::toolCall, u"toolCall"},
}};

// One entry of a conversation: a user or agent turn, a delegation, a system
// event or a tool call. A value: a change makes a new message (copyWith).
// Messages have no value equality; two messages are the same only when they
// are the same object.
struct Message {
    QString id;
    QString content;
    MessageRole role = MessageRole::user;
    std::optional<QString> agentId;
    QDateTime timestamp;
    bool isTyping = false;  // the placeholder shown while a reply is produced
    MessageType type = MessageType::text;
    std::optional<QString> delegationTargetAgentId;
    std::optional<QString> toolName;
    std::optional<QString> toolInput;  // the call's input as text
    std::optional<QString> toolOutput;
    bool toolIsError = false;
    QStringList injectedSkillIds;          // memory only
    // Memory only: a reply that failed, its sentence shown in the reply's
    // place. Never stored, never in a turn's history or after-turn work.
    bool failed = false;
    QList<MessageAttachment> attachments;  // stored with an image's preview, not its bytes
    QList<MessageActionProposal> proposals;
    // Where the message sits in its conversation when that is not at its own
    // time: a tool call sits just before the reply of its turn, and that
    // reply keeps the time its typing bubble was shown. Not in the JSON.
    std::optional<QDateTime> placedAt;

    // The twelve scalar keys always (absent values as null), the three lists
    // only when non-empty; "timestamp" in milliseconds since the epoch.
    OrderedJson toJson() const;

    // The same message with each given field replaced; nothing else can change.
    Message copyWith(std::optional<QString> content = std::nullopt, std::optional<bool> isTyping = std::nullopt,
                     std::optional<QStringList> injectedSkillIds = std::nullopt,
                     std::optional<QList<MessageActionProposal>> proposals = std::nullopt) const;

    bool operator==(const Message &) const = delete;
};

} // namespace corvanell
