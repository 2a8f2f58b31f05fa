#include "core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <stdexcept>

namespace corvanell {

QString toCompactText(const OrderedJson &value) {
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

OrderedJson parseOrderedJson(const QByteArray &utf8) {
    try {
        return OrderedJson::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const nlohmann::json::exception &e) {
        throw std::runtime_error(std::string("FormatException: ") + e.what());
    }
}

OrderedJson parseOrderedJson(const QString &text) { return parseOrderedJson(text.toUtf8()); }

OrderedJson fromQJson(const QJsonValue &value) {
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
        for (const auto &v : value.toArray()) arr.push_back(fromQJson(v));
        return arr;
    }
    case QJsonValue::Object: {
        OrderedJson obj = OrderedJson::object();
        const auto o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) obj[it.key().toStdString()] = fromQJson(it.value());
        return obj;
    }
    }
    return nullptr;
}

QJsonValue toQJson(const OrderedJson &value) {
    switch (value.type()) {
    case OrderedJson::value_t::null: return QJsonValue::Null;
    case OrderedJson::value_t::boolean: return value.get<bool>();
    case OrderedJson::value_t::number_integer: return qint64(value.get<std::int64_t>());
    case OrderedJson::value_t::number_unsigned: return qint64(value.get<std::uint64_t>());
    case OrderedJson::value_t::number_float: return value.get<double>();
    case OrderedJson::value_t::string: return QString::fromStdString(value.get<std::string>());
    case OrderedJson::value_t::array: {
        QJsonArray arr;
        for (const auto &v : value) arr.append(toQJson(v));
        return arr;
    }
    case OrderedJson::value_t::object: {
        QJsonObject obj;
        for (auto it = value.begin(); it != value.end(); ++it)
            obj.insert(QString::fromStdString(it.key()), toQJson(it.value()));
        return obj;
    }
    default: return QJsonValue::Null;
    }
}

bool isJsonInteger(const QJsonValue &value) {
    if (!value.isDouble()) return false;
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

} // namespace corvanell
