#pragma once

#include "core/utils/ordered_json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanell {

// Decodes a reply body keeping member order. An empty body or JSON null is
// absent. Throws std::runtime_error on malformed JSON or nesting deeper than
// kMaxJsonDepth, without quoting the body (parser messages would otherwise
// repeat what the service sent).
std::optional<OrderedJson> decodeReplyBody(const QByteArray &body);

// The service's own message of an error body: "error" → "message" when the
// body is an object whose "error" is an object holding a "message". Nothing
// for malformed or too deeply nested bodies.
std::optional<QString> serviceErrorMessage(const QByteArray &body);

// The text of a JSON string value, or nothing.
std::optional<QString> jsonText(const OrderedJson &object, const char *key);
// A JSON number truncated to an integer and clamped to 64 bits; `fallback`
// when absent or not a number.
qint64 jsonInteger(const OrderedJson &object, const char *key, qint64 fallback = 0);

// Walks the entries of a model-list reply ({"data": [{"id": ...}, ...]}):
// calls `fn(entry, id)` for each object entry with a non-empty text "id".
template <class Fn>
void forEachListedModel(const std::optional<OrderedJson> &body, Fn &&fn) {
    if (!body || !body->is_object()) return;
    const auto data = body->find("data");
    if (data == body->end() || !data->is_array()) return;
    for (const auto &entry : *data) {
        if (!entry.is_object()) continue;
        const auto id = jsonText(entry, "id");
        if (!id || id->isEmpty()) continue;
        fn(entry, *id);
    }
}

} // namespace corvanell
