/*
 * Encodes, compares and hashes action proposals. The JSON maps take part in comparison and hashing
 * as compact text, so {"a":1,"b":2} and {"b":2,"a":1} are different values. Equality and hash go
 * over the same fields.
 */
#include "shared/models/message_action_proposal.h"

#include <QHashFunctions>

namespace corvanell {

namespace {
QString mapText(const OrderedJson &map) { return toCompactText(map); }
QString optionalMapText(const std::optional<OrderedJson> &map) {
    return map ? toCompactText(*map) : QStringLiteral("null");
}
// A null map counts as empty like {}, so toJson omits its key in both cases.
bool isEmptyMap(const OrderedJson &map) { return map.is_null() || (map.is_object() && map.empty()); }
} // namespace

OrderedJson MessageActionProposal::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["kind"] = enumName(proposalKindNames, kind).toStdString();
    j["title"] = title.toStdString();
    j["description"] = description.toStdString();
    if (!isEmptyMap(payload)) j["payload"] = payload;
    if (!isEmptyMap(modifyOptions)) j["modifyOptions"] = modifyOptions;
    j["state"] = enumName(proposalStateNames, state).toStdString();
    // Tests presence, not content: an executed payload of {} is still written, unlike an empty
    // `payload`.
    if (executedPayload) j["executedPayload"] = *executedPayload;
    return j;
}

bool MessageActionProposal::operator==(const MessageActionProposal &other) const {
    return id == other.id && kind == other.kind && title == other.title && description == other.description &&
           state == other.state && mapText(payload) == mapText(other.payload) &&
           mapText(modifyOptions) == mapText(other.modifyOptions) &&
           optionalMapText(executedPayload) == optionalMapText(other.executedPayload);
}

// Equal proposals must hash equally, so a field may be hashed only if operator== compares it, and
// in the same form. Hashing the maps in another form than their text could break that.
size_t qHash(const MessageActionProposal &p, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, p.id);
    seed = combine(seed, int(p.kind));
    seed = combine(seed, p.title);
    seed = combine(seed, p.description);
    seed = combine(seed, int(p.state));
    seed = combine(seed, mapText(p.payload));
    seed = combine(seed, mapText(p.modifyOptions));
    seed = combine(seed, optionalMapText(p.executedPayload));
    return seed;
}

} // namespace corvanell
