#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QString>
#include <array>
#include <optional>

namespace corvanell {

enum class ProposalKind { confirm, folderPick, textEdit, selectOne };
enum class ProposalState { pending, confirmed, modified, declined };

inline constexpr std::array<EnumName<ProposalKind>, 4> proposalKindNames{{
    {ProposalKind::confirm, u"confirm"},
    {ProposalKind::folderPick, u"folderPick"},
    {ProposalKind::textEdit, u"textEdit"},
    {ProposalKind::selectOne, u"selectOne"},
}};
inline constexpr std::array<EnumName<ProposalState>, 4> proposalStateNames{{
    {ProposalState::pending, u"pending"},
    {ProposalState::confirmed, u"confirmed"},
    {ProposalState::modified, u"modified"},
    {ProposalState::declined, u"declined"},
}};

// An inline action card an agent posts for the user to confirm, decline or
// modify. The maps are JSON objects whose member order is part of the value.
struct MessageActionProposal {
    QString id;  // a random UUID v4 when the proposal tool creates one
    ProposalKind kind = ProposalKind::confirm;
    QString title;
    QString description;
    OrderedJson payload = OrderedJson::object();
    OrderedJson modifyOptions = OrderedJson::object();
    ProposalState state = ProposalState::pending;
    std::optional<OrderedJson> executedPayload;  // what was finally carried out

    // "id", "kind", "title", "description", then "payload" and
    // "modifyOptions" when non-empty, "state", then "executedPayload" when present.
    OrderedJson toJson() const;

    // The maps compare by their encoded text, so member order counts.
    bool operator==(const MessageActionProposal &other) const;
};

size_t qHash(const MessageActionProposal &p, size_t seed = 0);

} // namespace corvanell

template <>
struct std::hash<corvanell::MessageActionProposal> {
    size_t operator()(const corvanell::MessageActionProposal &p) const { return corvanell::qHash(p); }
};
