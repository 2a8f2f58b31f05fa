/*
 * Reads JSON from language-model services at two levels of strictness. decodeReplyBody throws on a
 * body it cannot read, while serviceErrorMessage gives nothing, since it runs on error bodies that
 * need not be JSON. jsonText and jsonInteger then read single members and accept a value that is
 * not an object.
 */
#include "shared/services/llm/llm_json.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace corvanell {

std::optional<OrderedJson> decodeReplyBody(const QByteArray &body) {
    if (body.trimmed().isEmpty()) return std::nullopt;
    // The depth is measured on the raw bytes, before any tree is built.
    if (!jsonDepthWithin(body)) throw std::runtime_error("FormatException: JSON reply nested too deeply");
    OrderedJson value;
    try {
        value = OrderedJson::parse(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::parse_error &e) {
        throw std::runtime_error("FormatException: malformed JSON reply at byte " + std::to_string(e.byte));
    } catch (const nlohmann::json::exception &) {
        throw std::runtime_error("FormatException: malformed JSON reply");
    }
    if (value.is_null()) return std::nullopt;
    return value;
}

std::optional<QString> serviceErrorMessage(const QByteArray &body) {
    if (!jsonDepthWithin(body)) return std::nullopt;
    // With exceptions turned off, malformed input gives a discarded value, which fails the object
    // test below.
    const OrderedJson value = OrderedJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto error = value.find("error");
    if (error == value.end() || !error->is_object()) return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || message->is_null()) return std::nullopt;
    if (message->is_string()) return QString::fromStdString(message->get<std::string>());
    // A message that is not text, such as a nested object, is passed on as JSON text.
    return toCompactText(*message);
}

std::optional<QString> jsonText(const OrderedJson &object, const char *key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

qint64 jsonInteger(const OrderedJson &object, const char *key, qint64 fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    // Tested first because is_number_integer() is also true for unsigned values.
    // 18446744073709551615 is capped at 9223372036854775807 here, where a direct read as qint64
    // would give -1.
    if (it->is_number_unsigned())
        return qint64(std::min<quint64>(it->get<quint64>(), std::numeric_limits<qint64>::max()));
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_float()) return clampedInt64(it->get<double>());
    return fallback;
}

} // namespace corvanell
