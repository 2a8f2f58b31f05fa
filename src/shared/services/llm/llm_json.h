#pragma once

#include "core/utils/ordered_json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanell {

// Decodes a reply body keeping member order. An empty body or JSON null is
// absent. Throws std::runtime_error on malformed JSON, without quoting the
// body (parser messages would otherwise repeat what the service sent).
std::optional<OrderedJson> decodeReplyBody(const QByteArray &body);

// The service's own message of an error body: "error" → "message" when the
// body is an object whose "error" is an object holding a "message".
std::optional<QString> serviceErrorMessage(const QByteArray &body);

// The text of a JSON string value, or nothing.
std::optional<QString> jsonText(const OrderedJson &object, const char *key);
// A JSON number truncated to an integer; `fallback` when absent or not a number.
qint64 jsonInteger(const OrderedJson &object, const char *key, qint64 fallback = 0);

} // namespace corvanell
