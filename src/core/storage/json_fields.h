#pragma once

#include "core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace corvanell::json_fields {

// Strict readers of one member of a stored record. "Absent" means the key is
// missing or holds null; a value of another JSON type than the one asked for
// throws std::invalid_argument, so the record is taken as malformed.

[[noreturn]] inline void wrongType(const QString &key, const char *expected, const QJsonValue &value) {
    throw std::invalid_argument(QStringLiteral("%1: expected %2, got %3")
                                    .arg(key, QLatin1String(expected), jsonTypeName(value))
                                    .toStdString());
}

inline bool isAbsent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

inline QString requiredText(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) wrongType(key, "String", v);
    return v.toString();
}

inline std::optional<QString> optionalText(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) wrongType(key, "String", v);
    return v.toString();
}

inline QString textOr(const QJsonObject &o, const QString &key, const QString &fallback) {
    return optionalText(o, key).value_or(fallback);
}

inline bool boolOr(const QJsonObject &o, const QString &key, bool fallback) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return fallback;
    if (!v.isBool()) wrongType(key, "bool", v);
    return v.toBool();
}

// A list whose every element is text; absent gives `fallback`.
inline QStringList textListOr(const QJsonObject &o, const QString &key, const QStringList &fallback = {}) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return fallback;
    if (!v.isArray()) wrongType(key, "List", v);
    QStringList out;
    for (const auto &element : v.toArray()) {
        if (!element.isString()) wrongType(key + QStringLiteral("[]"), "String", element);
        out.append(element.toString());
    }
    return out;
}

// Any JSON number, as a double.
inline std::optional<double> optionalDouble(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) wrongType(key, "num", v);
    return v.toDouble();
}

// Any JSON number, truncated toward zero.
inline std::optional<qint64> optionalTruncatedInt(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) wrongType(key, "num", v);
    if (isJsonInteger(v)) return v.toInteger();
    const double d = std::trunc(v.toDouble());
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) wrongType(key, "int", v);
    return static_cast<qint64>(d);
}

// A whole number only: a fraction makes the record malformed.
inline std::optional<qint64> optionalInteger(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!isJsonInteger(v)) wrongType(key, "int", v);
    return v.toInteger();
}

inline OrderedJson textOrNull(const std::optional<QString> &s) {
    return s ? OrderedJson(s->toStdString()) : OrderedJson(nullptr);
}

inline OrderedJson textArray(const QStringList &list) {
    OrderedJson out = OrderedJson::array();
    for (const auto &s : list) out.push_back(s.toStdString());
    return out;
}

} // namespace corvanell::json_fields
