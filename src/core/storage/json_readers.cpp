/*
 * Turns a stored JSON value into a date, trying a whole number of milliseconds first and ISO text
 * second. The two readers differ only in what they give when neither fits.
 */
#include "core/storage/json_readers.h"

#include "core/utils/iso_date.h"
#include "core/utils/ordered_json.h"

#include <stdexcept>

namespace corvanell {

namespace {
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000LL;

QDateTime fromEpochMs(qint64 ms) {
    // Both limits are themselves accepted; one millisecond past either throws.
    if (ms > kMaxEpochMs || ms < -kMaxEpochMs)
        throw std::out_of_range("Value " + std::to_string(ms) + " ms is out of the date range");
    return QDateTime::fromMSecsSinceEpoch(ms);
}
} // namespace

QDateTime dateTimeFromJson(const QJsonValue &value) {
    if (isJsonInteger(value)) return fromEpochMs(value.toInteger());
    if (value.isString()) {
        if (auto parsed = parseIsoDateTime(value.toString())) return *parsed;
    }
    // Unreadable text falls through to here as well.
    return QDateTime::currentDateTime();
}

std::optional<QDateTime> dateTimeFromJsonNullable(const QJsonValue &value) {
    // Zero is a date here, the epoch itself, not absence.
    if (isJsonInteger(value)) return fromEpochMs(value.toInteger());
    if (value.isString()) return parseIsoDateTime(value.toString());
    return std::nullopt;
}

} // namespace corvanell
