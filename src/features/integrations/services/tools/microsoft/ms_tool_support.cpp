/*
 * Reads tool arguments out of JSON input, parses date-times and builds the input schemas that
 * describe those arguments. The readers share one lookup that treats a null value as absent. They
 * then split in two: the lenient ones answer a wrong type with nothing or an empty list, while the
 * optional ones throw ArgumentTypeError. Callers choose between them by whether a wrong type
 * should look like a missing argument or stop the call.
 */
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvanell::mstools {

namespace {

// The returned pointer refers into the input, so it is valid only while that object lives
// unchanged.
const OrderedJson *find(const OrderedJson &input, const char *key) {
    if (!input.is_object()) return nullptr;
    const auto it = input.find(key);
    if (it == input.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected) {
    throw ArgumentTypeError(std::string("Argument \"") + key + "\" must be " + expected + ".");
}

} // namespace

// A number or a null gives the same empty result as a missing key, so callers need one check. A
// single space passes, as nothing is trimmed.
std::optional<QString> requiredText(const OrderedJson &input, const char *key) {
    const auto text = anyText(input, key);
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> anyText(const OrderedJson &input, const char *key) {
    const OrderedJson *v = find(input, key);
    if (!v || !v->is_string()) return std::nullopt;
    return toQString(*v);
}

std::optional<QString> optionalText(const OrderedJson &input, const char *key) {
    const OrderedJson *v = find(input, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a string");
    return toQString(*v);
}

std::optional<qint64> optionalInt(const OrderedJson &input, const char *key) {
    const OrderedJson *v = find(input, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) wrongType(key, "an integer");
    // Values above the signed range are capped at INT64_MAX, since a plain cast would turn them
    // negative.
    if (v->is_number_unsigned()) return static_cast<qint64>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT64_MAX));
    return v->get<std::int64_t>();
}

std::optional<bool> optionalBool(const OrderedJson &input, const char *key) {
    const OrderedJson *v = find(input, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "a boolean");
    return v->get<bool>();
}

// Elements of other types are skipped, so ["a", 3, "b"] gives a and b.
QStringList textList(const OrderedJson &input, const char *key) {
    QStringList out;
    const OrderedJson *v = find(input, key);
    if (!v || !v->is_array()) return out;
    for (const auto &item : *v)
        if (item.is_string()) out << toQString(item);
    return out;
}

std::optional<QDateTime> parseToolDateTime(const QString &text) {
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d{2})-?(\\d{2})"
        "(?:[T ](\\d{2})(?::?(\\d{2})(?::?(\\d{2}))?)?(?:[.,](\\d+))?"
        "(?: ?(Z|z|[+-]\\d{2}(?::?\\d{2})?))?)?$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // Fields beyond their range roll over into the next unit.
    QDate date(m.captured(1).toInt(), 1, 1);
    if (!date.isValid()) return std::nullopt;
    // Starting from 1 January and adding lets days roll over: 2026-02-30 becomes 1 February plus
    // 29 days, which is 2 March.
    date = date.addMonths(m.captured(2).toInt() - 1).addDays(m.captured(3).toInt() - 1);
    // Padding to six digits gives the fraction a fixed scale: ".5" becomes 500000 microseconds,
    // then 500 ms. Digits past the millisecond are dropped.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 ms = (qint64(m.captured(4).toInt()) * 3600 + qint64(m.captured(5).toInt()) * 60 +
                       m.captured(6).toInt()) * 1000 + fraction.toLongLong() / 1000;
    const QString zone = m.captured(8);
    QDateTime result;
    if (zone.isEmpty()) {
        result = QDateTime(date, QTime(0, 0)).addMSecs(ms);
    } else {
        int offset = 0;
        if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
            QString digits = zone.mid(1);
            digits.remove(u':');
            // For "+05:30" the digits are 0530, giving 330 minutes or 19800 seconds. With "+05"
            // the minutes part is empty and counts as 0.
            offset = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
            if (zone.startsWith(u'-')) offset = -offset;
        }
        // The offset is subtracted to reach UTC, so 10:00+02:00 is kept as 08:00 UTC.
        result = QDateTime(date, QTime(0, 0), Qt::UTC).addMSecs(ms - qint64(offset) * 1000);
    }
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<QDateTime> readDateTime(const OrderedJson &input, const char *key) {
    const OrderedJson *v = find(input, key);
    if (!v || !v->is_string()) return std::nullopt;
    return parseToolDateTime(toQString(*v));
}

QString joinTrimmed(const QStringList &lines) {
    QString text = lines.join(u'\n');
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

OrderedJson objectSchema(std::initializer_list<Property> properties, std::initializer_list<const char *> required) {
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    OrderedJson props = OrderedJson::object();
    for (const Property &p : properties) {
        OrderedJson entry = OrderedJson::object();
        entry["type"] = p.type;
        if (p.itemType) entry["items"] = OrderedJson{{"type", p.itemType}};
        if (!p.description.isEmpty()) entry["description"] = p.description.toStdString();
        props[p.name] = entry;
    }
    schema["properties"] = props;
    // Without required names the key is left out altogether rather than written as an empty array.
    if (required.size() > 0) {
        OrderedJson list = OrderedJson::array();
        for (const char *name : required) list.push_back(name);
        schema["required"] = list;
    }
    return schema;
}

} // namespace corvanell::mstools
