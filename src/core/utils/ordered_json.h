#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <nlohmann/json.hpp>

namespace corvanell {

// A JSON value that keeps object members in insertion order and tells
// integers from doubles. Use it wherever the written text's key order matters
// (stored records, compact payloads, exports) or a map's member order is data.
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted from outside (replies, tool
// arguments, stored text). Deeper text is refused before it is parsed, so
// nothing downstream (copies, the writer) recurses further than this.
inline constexpr int kMaxJsonDepth = 256;
// Deepest nesting the writer and the Qt conversions handle; Qt's own parser
// stops at the same depth.
inline constexpr int kMaxJsonWriteDepth = 1024;

// True when no array or object in the JSON text nests deeper than `limit`.
// Counts brackets outside strings without parsing and without recursion.
bool jsonDepthWithin(QByteArrayView text, int limit = kMaxJsonDepth);

// Nesting depth of a value (a scalar is 0), counted without recursion;
// counting stops once past `limit`.
int jsonValueDepth(const OrderedJson &value, int limit = kMaxJsonWriteDepth);

// A JSON number as a 64-bit integer, truncated towards zero and clamped to
// the type's range (never undefined for 1e300 or 2^64-1).
qint64 clampedInt64(double value);

// Compact text (no spaces), members in insertion order, UTF-8 kept as is.
// Doubles print in their shortest round-trip form with a fraction ("1.0").
// Throws std::runtime_error for a value nested deeper than kMaxJsonWriteDepth.
QString toCompactText(const OrderedJson &value);

// Parses JSON text keeping member order. Throws std::runtime_error with a
// readable message on malformed input or nesting deeper than kMaxJsonDepth.
OrderedJson parseOrderedJson(const QString &text);
OrderedJson parseOrderedJson(const QByteArray &utf8);

// Both throw std::runtime_error past kMaxJsonWriteDepth.
OrderedJson fromQJson(const QJsonValue &value);
QJsonValue toQJson(const OrderedJson &value);

inline OrderedJson fromQString(const QString &s) { return OrderedJson(s.toStdString()); }
inline QString toQString(const OrderedJson &v) { return QString::fromStdString(v.get<std::string>()); }

// True when a JSON number is a whole number that fits in 64 bits. Qt's JSON
// values fold "3.0" into 3; where the written form matters, read the text with
// parseOrderedJson, whose numbers keep integer and float apart.
bool isJsonInteger(const QJsonValue &value);

// The runtime type name of a JSON value as record decoders report it in
// warnings: "Null", "bool", "int", "double", "String", "List", "Map".
QString jsonTypeName(const QJsonValue &value);

} // namespace corvanell
