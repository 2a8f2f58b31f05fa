#pragma once

#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace corvanell {

// One answered chat turn or scheduled run, dated by the local day it fell on.
// `tokenCount` is every token of the turn; the cache-write and cache-read
// input tokens are also kept apart, since they are priced differently.
struct UsageStat {
    QString agentId;
    // The local midnight that starts the day, as an instant: keyed and
    // compared by toMSecsSinceEpoch(). Read back from JSON it comes in UTC;
    // toLocalTime() gives the local day.
    QDateTime date;
    qint64 messageCount = 0;
    qint64 tokenCount = 0;
    double estimatedCostUsd = 0;
    qint64 minutesSaved = 0;
    qint64 cacheWriteTokens = 0;
    qint64 cacheReadTokens = 0;

    // This record's agent and day with the counts summed.
    UsageStat add(const UsageStat &other) const;

    // Keys in field order; `date` in milliseconds since the epoch.
    OrderedJson toJson() const;
    // Missing fields take their defaults; a value of another JSON type throws.
    // Instants are made in UTC: a local time asks the C library for the
    // zone, which checks the zone file on disk at every call (most of the
    // time a usage log of 50,000 records took to load).
    static UsageStat fromJson(const QJsonObject &json);
    bool operator==(const UsageStat &) const = default;
};

} // namespace corvanell
