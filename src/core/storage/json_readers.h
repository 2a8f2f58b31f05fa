#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace corvanell {

// The shared readers of dates and enumerations used by every record decoder.

// A date from a JSON value, never absent:
// - an integer is milliseconds since the epoch, as local time; beyond
//   ±8,640,000,000,000,000 ms it throws std::out_of_range (the decoder fails);
// - a text is read as an ISO-8601 date or date-time;
// - anything else (absent, null, a fraction, a boolean, an unreadable text)
//   gives the current local time.
// Qt's JSON values fold a whole floating-point number ("3.0") into an integer,
// so such a value reads as milliseconds; a fraction such as 1.5 gives now.
QDateTime dateTimeFromJson(const QJsonValue &value);

// As above, but absent for anything that is no integer or readable date text.
std::optional<QDateTime> dateTimeFromJsonNullable(const QJsonValue &value);

// One value of an enumeration with the name it is written under.
template <class E>
struct EnumName {
    E value;
    QStringView name;
};

// The value whose name equals `name` exactly (case-sensitive), first match in
// the table's order; `fallback` when `name` is no text or matches nothing.
//   constexpr std::array<EnumName<MessageRole>, 3> roleNames{{{MessageRole::user, u"user"}, ...}};
//   auto role = enumFromName(roleNames, json["role"], MessageRole::system);
template <class E>
E enumFromName(std::span<const EnumName<E>> values, const QJsonValue &name, E fallback) {
    if (!name.isString()) return fallback;
    const QString text = name.toString();
    for (const auto &v : values)
        if (v.name == text) return v.value;
    return fallback;
}
template <class E, std::size_t N>
E enumFromName(const std::array<EnumName<E>, N> &values, const QJsonValue &name, E fallback) {
    return enumFromName(std::span<const EnumName<E>>(values), name, fallback);
}
// A plain table of names in declaration order: names[i] names the value i.
template <class E, std::size_t N>
E enumFromName(const std::array<QStringView, N> &names, const QJsonValue &name, E fallback) {
    if (!name.isString()) return fallback;
    const QString text = name.toString();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return fallback;
}

// The name a value is written under (empty when the table lacks it).
template <class E, std::size_t N>
QString enumName(const std::array<EnumName<E>, N> &values, E value) {
    for (const auto &v : values)
        if (v.value == value) return v.name.toString();
    return {};
}

} // namespace corvanell
