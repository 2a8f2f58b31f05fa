#pragma once

// Argument reading and text shaping shared by the service tools (mail,
// calendar, files): how the model's JSON arguments are read, how lists are
// written.

#include "core/utils/iso_date_time.h"
#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace corvanell::service_tool {

inline const OrderedJson *find(const OrderedJson &input, const char *name) {
    if (!input.is_object()) return nullptr;
    const auto it = input.find(name);
    return it == input.end() ? nullptr : &*it;
}

// The value when it is a text; anything else counts as absent.
inline std::optional<QString> text(const OrderedJson &input, const char *name) {
    const OrderedJson *v = find(input, name);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

// A text that is not blank, trimmed; nothing otherwise.
inline std::optional<QString> trimmedText(const OrderedJson &input, const char *name) {
    auto value = text(input, name);
    if (!value) return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Absent or null: nothing; a text: the text; any other type throws.
inline std::optional<QString> optionalText(const OrderedJson &input, const char *name) {
    const OrderedJson *v = find(input, name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string())
        throw std::invalid_argument("\"" + std::string(name) + "\" must be a string, got " + v->type_name());
    return QString::fromStdString(v->get<std::string>());
}

// An integer argument clamped to [low, high]; `fallback` when it is not an
// integer (a text, a fraction, missing).
inline int clampedInt(const OrderedJson &input, const char *name, int fallback, int low, int high) {
    const OrderedJson *v = find(input, name);
    if (!v || !v->is_number_integer()) return fallback;
    if (v->is_number_unsigned())
        return static_cast<int>(std::clamp<std::uint64_t>(v->get<std::uint64_t>(), std::uint64_t(low),
                                                          std::uint64_t(high)));
    return static_cast<int>(std::clamp<std::int64_t>(v->get<std::int64_t>(), low, high));
}

inline bool flag(const OrderedJson &input, const char *name) {
    const OrderedJson *v = find(input, name);
    return v && v->is_boolean() && v->get<bool>();
}

// A text read as ISO-8601; anything else, or a text that does not parse, gives nothing.
inline std::optional<QDateTime> dateTime(const OrderedJson &input, const char *name) {
    const auto value = text(input, name);
    return value ? readIsoDateTime(*value) : std::nullopt;
}

// The text elements of a list, in order; nothing when the value is no list.
inline std::optional<QStringList> textList(const OrderedJson &input, const char *name) {
    const OrderedJson *v = find(input, name);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto &e : *v)
        if (e.is_string()) out << QString::fromStdString(e.get<std::string>());
    return out;
}

// Present, not null and not a readable date-time.
inline bool unreadableDateTime(const OrderedJson &input, const char *name) {
    const OrderedJson *v = find(input, name);
    return v && !v->is_null() && !dateTime(input, name);
}

// Lines joined by line breaks, trailing white space removed.
inline QString joinTrimmed(const QStringList &lines) {
    QString out = lines.join(u'\n');
    qsizetype end = out.size();
    while (end > 0 && out.at(end - 1).isSpace()) --end;
    out.truncate(end);
    return out;
}

// "<n> <singular>" or "<n> <singular>s".
inline QString counted(qsizetype n, const QString &singular) {
    return QString::number(n) + u' ' + singular + (n == 1 ? QString() : QStringLiteral("s"));
}

// One schema property: its type and, when given, its description.
inline OrderedJson property(const char *type, const char *description = nullptr) {
    OrderedJson p = OrderedJson::object();
    p["type"] = type;
    if (description) p["description"] = description;
    return p;
}

inline OrderedJson stringList(const char *description = nullptr) {
    OrderedJson p = OrderedJson::object();
    p["type"] = "array";
    p["items"] = OrderedJson{{"type", "string"}};
    if (description) p["description"] = description;
    return p;
}

// An object schema over the properties in order, with the required names.
inline OrderedJson objectSchema(std::initializer_list<std::pair<const char *, OrderedJson>> properties,
                                std::initializer_list<const char *> required = {}) {
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    for (const auto &[name, p] : properties) schema["properties"][name] = p;
    if (required.size() > 0) {
        schema["required"] = OrderedJson::array();
        for (const char *name : required) schema["required"].push_back(name);
    }
    return schema;
}

} // namespace corvanell::service_tool
