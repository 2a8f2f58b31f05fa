#pragma once

#include <QJsonValue>
#include <QString>
#include <nlohmann/json.hpp>

namespace corvanell {

// A JSON value that keeps object members in insertion order and tells
// integers from doubles. Use it wherever the written text's key order matters
// (stored records, compact payloads, exports) or a map's member order is data.
using OrderedJson = nlohmann::ordered_json;

// Compact text (no spaces), members in insertion order, UTF-8 kept as is.
// Doubles print in their shortest round-trip form with a fraction ("1.0").
QString toCompactText(const OrderedJson &value);

// Parses JSON text keeping member order. Throws std::runtime_error with a
// readable message on malformed input.
OrderedJson parseOrderedJson(const QString &text);
OrderedJson parseOrderedJson(const QByteArray &utf8);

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
