/*
 * Sums usage records and converts them to and from JSON. The key strings in `toJson` and
 * `fromJson` have to match, because a key that isn't found reads as zero or empty text instead of
 * failing. The day travels as milliseconds since the epoch, so the same instant comes back
 * whatever the time zone.
 */
#include "features/analytics/models/usage_stat.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

// The other record's agent and day are ignored, so the caller must pair records that belong
// together. The initializer is positional: reordering the struct's fields would put sums in the
// wrong place.
UsageStat UsageStat::add(const UsageStat &other) const {
    return UsageStat{agentId,
                     date,
                     messageCount + other.messageCount,
                     tokenCount + other.tokenCount,
                     estimatedCostUsd + other.estimatedCostUsd,
                     minutesSaved + other.minutesSaved,
                     cacheWriteTokens + other.cacheWriteTokens,
                     cacheReadTokens + other.cacheReadTokens};
}

OrderedJson UsageStat::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["agentId"] = agentId.toStdString();
    json["date"] = date.toMSecsSinceEpoch();
    json["messageCount"] = messageCount;
    json["tokenCount"] = tokenCount;
    json["estimatedCostUsd"] = estimatedCostUsd;
    json["minutesSaved"] = minutesSaved;
    json["cacheWriteTokens"] = cacheWriteTokens;
    json["cacheReadTokens"] = cacheReadTokens;
    return json;
}

UsageStat UsageStat::fromJson(const QJsonObject &json) {
    UsageStat s;
    s.agentId = textOr(json, QStringLiteral("agentId"), QString());
    // A record without a date falls on the epoch.
    s.date = QDateTime::fromMSecsSinceEpoch(optionalInteger(json, QStringLiteral("date")).value_or(0), Qt::UTC);
    s.messageCount = optionalInteger(json, QStringLiteral("messageCount")).value_or(0);
    s.tokenCount = optionalInteger(json, QStringLiteral("tokenCount")).value_or(0);
    s.estimatedCostUsd = optionalDouble(json, QStringLiteral("estimatedCostUsd")).value_or(0.0);
    s.minutesSaved = optionalInteger(json, QStringLiteral("minutesSaved")).value_or(0);
    s.cacheWriteTokens = optionalInteger(json, QStringLiteral("cacheWriteTokens")).value_or(0);
    s.cacheReadTokens = optionalInteger(json, QStringLiteral("cacheReadTokens")).value_or(0);
    return s;
}

} // namespace corvanell
