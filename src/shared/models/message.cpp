/*
 * Encodes a message as ordered JSON and makes changed copies of it. Attachments and proposals are
 * encoded by their own toJson, so their rules for leaving out keys apply here too. `failed` and
 * `placedAt` are never written, but copies carry them along.
 */
#include "shared/models/message.h"

namespace corvanell {

namespace {
// Absent becomes null while an empty string stays "", so a reader can tell the two apart.
OrderedJson optionalText(const std::optional<QString> &s) {
    return s ? OrderedJson(s->toStdString()) : OrderedJson(nullptr);
}
} // namespace

OrderedJson Message::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["content"] = content.toStdString();
    j["role"] = enumName(messageRoleNames, role).toStdString();
    j["agentId"] = optionalText(agentId);
    // Counted from the epoch in UTC, so the time zone of the QDateTime is not kept.
    j["timestamp"] = timestamp.toMSecsSinceEpoch();
    j["isTyping"] = isTyping;
    j["type"] = enumName(messageTypeNames, type).toStdString();
    j["delegationTargetAgentId"] = optionalText(delegationTargetAgentId);
    j["toolName"] = optionalText(toolName);
    j["toolInput"] = optionalText(toolInput);
    j["toolOutput"] = optionalText(toolOutput);
    j["toolIsError"] = toolIsError;
    if (!injectedSkillIds.isEmpty()) {
        OrderedJson ids = OrderedJson::array();
        for (const auto &s : injectedSkillIds) ids.push_back(s.toStdString());
        j["injectedSkillIds"] = std::move(ids);
    }
    if (!attachments.isEmpty()) {
        OrderedJson list = OrderedJson::array();
        // A PDF's entry carries no bytes, so its content cannot be rebuilt from this JSON.
        for (const auto &a : attachments) list.push_back(a.toJson());
        j["attachments"] = std::move(list);
    }
    if (!proposals.isEmpty()) {
        OrderedJson list = OrderedJson::array();
        for (const auto &p : proposals) list.push_back(p.toJson());
        j["proposals"] = std::move(list);
    }
    return j;
}

Message Message::copyWith(std::optional<QString> newContent, std::optional<bool> newIsTyping,
                          std::optional<QStringList> newInjectedSkillIds,
                          std::optional<QList<MessageActionProposal>> newProposals) const {
    // Starting from a full copy keeps every field without a parameter, including id and timestamp.
    // An unset list is kept, whereas a given empty list clears the old one.
    Message m = *this;
    if (newContent) m.content = std::move(*newContent);
    if (newIsTyping) m.isTyping = *newIsTyping;
    if (newInjectedSkillIds) m.injectedSkillIds = std::move(*newInjectedSkillIds);
    if (newProposals) m.proposals = std::move(*newProposals);
    return m;
}

} // namespace corvanell
