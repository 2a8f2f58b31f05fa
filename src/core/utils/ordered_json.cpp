/*
 * Converts JSON between UTF-8 text, OrderedJson and Qt's QJsonValue, and renders it as plain text.
 * Because parsed values are walked recursively, nesting is limited: text is scanned before
 * parsing, an OrderedJson is measured before it is dumped or turned into a QJsonValue, and the way
 * from Qt counts levels as it descends. Nesting beyond the limit and text that does not parse both
 * surface as a std::runtime_error whose message starts with "FormatException".
 */
#include "core/utils/ordered_json.h"

#include "core/utils/json_plain_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvanell {

namespace {

[[noreturn]] void tooDeep() { throw std::runtime_error("FormatException: JSON nested too deeply"); }

OrderedJson fromQJsonAt(const QJsonValue &value, int depth);
QJsonValue toQJsonAt(const OrderedJson &value, int depth);

} // namespace

// Counts open brackets outside strings without parsing, so deep input is refused at little cost.
// With a limit of 2, "[[1]]" passes and "[[[" fails at its third bracket. Whether the text is
// valid JSON is left to the parser.
bool jsonDepthWithin(QByteArrayView text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all above
    // the ASCII range and never look like a quote or bracket.
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit) return false;
            break;
        case ']':
        case '}':
            // Stray closers stop at zero; a negative count would let later openers go deeper than
            // the limit.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

// Walks with its own list in place of recursion, so measuring a very deep value does not use up
// the call stack. A scalar has depth 0, [] has 1 and [[1]] has 2.
int jsonValueDepth(const OrderedJson &value, int limit) {
    int deepest = 0;
    std::vector<std::pair<const OrderedJson *, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        const int inner = depth + 1;
        if (inner > deepest) deepest = inner;
        // The walk ends once the limit is passed, so the result can be less than the true depth.
        if (deepest > limit) return deepest;
        for (const auto &child : *node)
            if (child.is_structured()) pending.emplace_back(&child, inner);
    }
    return deepest;
}

qint64 clampedInt64(double value) {
    // The largest qint64, 2^63 - 1, has no exact double, so the upper test is "not below 2^63".
    // The lowest, -2^63, is exact and still fits.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact as a double
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases must
    // leave before the cast. 1e19 gives the maximum, and -2.9 is cut to -2.
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return std::numeric_limits<qint64>::max();
    if (value < -kLimit) return std::numeric_limits<qint64>::min();
    return qint64(value);
}

QString toCompactText(const OrderedJson &value) {
    if (jsonValueDepth(value) > kMaxJsonWriteDepth) tooDeep();
    // Indent -1 keeps everything on one line; the replace handler puts a replacement character for
    // invalid UTF-8, where the default would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

OrderedJson parseOrderedJson(const QByteArray &utf8) {
    // Must run before the parse, which would otherwise build the whole nested value first.
    if (!jsonDepthWithin(utf8)) tooDeep();
    try {
        return OrderedJson::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const nlohmann::json::exception &e) {
        // Callers get the same exception type here as for excessive depth and need not know the
        // JSON library's own.
        throw std::runtime_error(std::string("FormatException: ") + e.what());
    }
}

OrderedJson parseOrderedJson(const QString &text) { return parseOrderedJson(text.toUtf8()); }

OrderedJson fromQJson(const QJsonValue &value) { return fromQJsonAt(value, 0); }

QJsonValue toQJson(const OrderedJson &value) {
    // toQJsonAt does no depth check of its own, so this one has to come first.
    if (jsonValueDepth(value) > kMaxJsonWriteDepth) tooDeep();
    return toQJsonAt(value, 0);
}

namespace {

OrderedJson fromQJsonAt(const QJsonValue &value, int depth) {
    if (depth > kMaxJsonWriteDepth) tooDeep();
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return nullptr;
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double:
        if (isJsonInteger(value)) return value.toInteger();
        return value.toDouble();
    case QJsonValue::String: return value.toString().toStdString();
    case QJsonValue::Array: {
        OrderedJson arr = OrderedJson::array();
        for (const auto &v : value.toArray()) arr.push_back(fromQJsonAt(v, depth + 1));
        return arr;
    }
    case QJsonValue::Object: {
        OrderedJson obj = OrderedJson::object();
        const auto o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) obj[it.key().toStdString()] = fromQJsonAt(it.value(), depth + 1);
        return obj;
    }
    }
    return nullptr;
}

QJsonValue toQJsonAt(const OrderedJson &value, int depth) {
    switch (value.type()) {
    case OrderedJson::value_t::null: return QJsonValue::Null;
    case OrderedJson::value_t::boolean: return value.get<bool>();
    case OrderedJson::value_t::number_integer: return qint64(value.get<std::int64_t>());
    case OrderedJson::value_t::number_unsigned:
        // Values above the signed range are capped at 2^63 - 1 and do not wrap to negative
        // numbers.
        return qint64(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
    case OrderedJson::value_t::number_float: return value.get<double>();
    case OrderedJson::value_t::string: return QString::fromStdString(value.get<std::string>());
    case OrderedJson::value_t::array: {
        QJsonArray arr;
        for (const auto &v : value) arr.append(toQJsonAt(v, depth + 1));
        return arr;
    }
    case OrderedJson::value_t::object: {
        QJsonObject obj;
        for (auto it = value.begin(); it != value.end(); ++it)
            obj.insert(QString::fromStdString(it.key()), toQJsonAt(it.value(), depth + 1));
        return obj;
    }
    // Covers the kinds that a QJsonValue cannot hold, such as binary data.
    default: return QJsonValue::Null;
    }
}

} // namespace

bool isJsonInteger(const QJsonValue &value) {
    if (!value.isDouble()) return false;
    // Qt reports every number as Double; only the variant's type shows whether it is held as an
    // integer.
    return value.toVariant().metaType().id() == QMetaType::LongLong;
}

QString jsonTypeName(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return QStringLiteral("Null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return isJsonInteger(value) ? QStringLiteral("int") : QStringLiteral("double");
    case QJsonValue::String: return QStringLiteral("String");
    case QJsonValue::Array: return QStringLiteral("List");
    case QJsonValue::Object: return QStringLiteral("Map");
    }
    return QStringLiteral("Null");
}

QString jsonPlainText(const OrderedJson &value) {
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_string()) return toQString(value);
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Must precede the general number case, which is true for integers too and writes six
    // significant digits: 1234567 would come out as 1.23457e+06.
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number()) return QString::number(value.get<double>());
    QStringList parts;
    if (value.is_array()) {
        // Items go through the same function, so nested strings are bare as well: {"a": [1, "b"]}
        // gives "{a: [1, b]}".
        for (const auto &item : value) parts << jsonPlainText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    for (auto it = value.begin(); it != value.end(); ++it)
        parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + jsonPlainText(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace corvanell
