#pragma once

#include "core/di/container.h"
#include "core/storage/json_readers.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace corvanell {

// Typed persistence of records as JSON text in the preferences store: lists,
// single objects and string-keyed maps, plus boolean flags. Caches nothing:
// each load reads and decodes the stored text again.
//
// The caller passes the record's encoder or decoder:
// - an encoder maps a record to QJsonObject or to OrderedJson (an object);
//   with OrderedJson the members keep their order in the stored text;
// - a decoder maps `const QJsonObject &` to the record and may throw.
// Both may be free functions, lambdas or member function pointers.
//
// Loads never throw (a bad record costs only itself, with a warning); saves
// never throw (the failure is logged; trySaveList and trySaveObject also
// complete with whether the write was stored). setFlag, hasFlag, remove and
// wipeAllPersistedData pass failures on.
class JsonStore {
public:
    // The record type a decoder gives.
    template <class Decode>
    using DecodedOf = std::remove_cvref_t<std::invoke_result_t<Decode, const QJsonObject &>>;

    explicit JsonStore(LocalStorageService &storage) : m_storage(storage) {}

    // The 24 keys `wipeAllPersistedData` removes, in order.
    static const QStringList &wipeKeys();

    template <class Items, class Encode>
    QCoro::Task<> saveList(QString key, Items items, Encode toJson) {
        // Named first: temporaries made inside a co_await expression are
        // destroyed twice by GCC 12.
        QCoro::Task<bool> save = trySaveList(std::move(key), std::move(items), std::move(toJson));
        co_await save;
    }

    // As saveList, completing with whether the list was stored: a caller
    // that shows the value as saved checks it.
    template <class Items, class Encode>
    QCoro::Task<bool> trySaveList(QString key, Items items, Encode toJson) {
        bool stored = false;
        try {
            QString text = encodeList(items, toJson);
            co_await store(key, std::move(text));
            stored = true;
        } catch (...) {  // the caller decides what a refused write means
            logger().error(QStringLiteral("saveList failed for ") + key, currentExceptionText());
        }
        co_return stored;
    }

    // As saveList, but the write goes to the preferences store's writer
    // thread and nobody waits for it (`LocalStorageService::setStringInBackground`):
    // a load right after gives the new list; the file has it soon after, and
    // at the latest when the store closes.
    template <class Items, class Encode>
    void saveListInBackground(const QString &key, const Items &items, Encode toJson) {
        try {
            m_storage.setStringInBackground(key, encodeList(items, toJson));
        } catch (...) {  // best effort: the caller keeps its value in memory
            logger().error(QStringLiteral("saveList failed for ") + key, currentExceptionText());
        }
    }

    template <class Decode>
    auto loadList(const QString &key, Decode fromJson) const -> QList<DecodedOf<Decode>> {
        using T = DecodedOf<Decode>;
        QList<T> out;
        const auto text = m_storage.getString(key);
        if (!text || text->isEmpty()) return out;
        QJsonValue decoded;
        try {
            decoded = parseJsonText(*text);
        } catch (...) {  // an unreadable list reads as empty
            logger().error(QStringLiteral("loadList failed for ") + key, currentExceptionText());
            return out;
        }
        if (!decoded.isArray()) {
            logger().warning(QStringLiteral("loadList: expected List for ") + key + QStringLiteral(", got ") +
                             jsonTypeName(decoded));
            return out;
        }
        const QJsonArray array = decoded.toArray();
        out.reserve(array.size());
        for (const auto &element : array) {
            if (!element.isObject()) {
                logger().warning(QStringLiteral("loadList: skipping non-map element in ") + key);
                continue;
            }
            try {
                out.append(T(std::invoke(fromJson, element.toObject())));
            } catch (...) {  // one bad record must not hide the others
                logger().warning(QStringLiteral("loadList: skipping malformed record in ") + key + QStringLiteral(": ") +
                                 currentExceptionText());
            }
        }
        return out;
    }

    template <class Value, class Encode>
    QCoro::Task<> saveObject(QString key, Value value, Encode toJson) {
        QCoro::Task<bool> save = trySaveObject(std::move(key), std::move(value), std::move(toJson));
        co_await save;
    }

    // As saveObject, completing with whether the object was stored.
    template <class Value, class Encode>
    QCoro::Task<bool> trySaveObject(QString key, Value value, Encode toJson) {
        bool stored = false;
        try {
            QString text = encodeObject(std::invoke(toJson, value));
            co_await store(key, std::move(text));
            stored = true;
        } catch (...) {  // the caller decides what a refused write means
            logger().error(QStringLiteral("saveObject failed for ") + key, currentExceptionText());
        }
        co_return stored;
    }

    template <class Decode>
    auto loadObject(const QString &key, Decode fromJson) const -> std::optional<DecodedOf<Decode>> {
        using T = DecodedOf<Decode>;
        const auto text = m_storage.getString(key);
        if (!text || text->isEmpty()) return std::nullopt;
        try {
            const QJsonValue decoded = parseJsonText(*text);
            if (!decoded.isObject()) {
                logger().warning(QStringLiteral("loadObject: expected Map for ") + key + QStringLiteral(", got ") +
                                 jsonTypeName(decoded));
                return std::nullopt;
            }
            return T(std::invoke(fromJson, decoded.toObject()));
        } catch (...) {  // an unreadable object reads as absent
            logger().error(QStringLiteral("loadObject failed for ") + key, currentExceptionText());
            return std::nullopt;
        }
    }

    // `map` is any map from text to record with key()/value() iterators
    // (QMap, QHash); a QMap writes its members in key order.
    template <class Map, class Encode>
    QCoro::Task<> saveStringMap(QString key, Map map, Encode toJson) {
        try {
            OrderedJson object = OrderedJson::object();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                object[QString(it.key()).toStdString()] = asOrdered(std::invoke(toJson, it.value()));
            co_await store(key, toCompactText(object));
        } catch (...) {  // best effort: the caller keeps its value in memory
            logger().error(QStringLiteral("saveStringMap failed for ") + key, currentExceptionText());
        }
    }

    template <class Decode>
    auto loadStringMap(const QString &key, Decode fromJson) const -> QMap<QString, DecodedOf<Decode>> {
        using T = DecodedOf<Decode>;
        QMap<QString, T> out;
        const auto text = m_storage.getString(key);
        if (!text || text->isEmpty()) return out;
        OrderedJson decoded;
        try {
            // Members are walked in stored order, so the ordered reader is used.
            decoded = parseOrderedJson(*text);
        } catch (...) {  // an unreadable map reads as empty
            logger().error(QStringLiteral("loadStringMap failed for ") + key, currentExceptionText());
            return out;
        }
        if (!decoded.is_object()) {
            logger().warning(QStringLiteral("loadStringMap: expected Map for ") + key);
            return out;
        }
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            try {
                const QJsonValue value = toQJson(it.value());
                if (!value.isObject())
                    throw std::invalid_argument("expected Map, got " + jsonTypeName(value).toStdString());
                out.insert(name, T(std::invoke(fromJson, value.toObject())));
            } catch (...) {  // one bad entry must not hide the others
                logger().warning(QStringLiteral("loadStringMap: skipping bad entry ") + name + QStringLiteral(": ") +
                                 currentExceptionText());
            }
        }
        return out;
    }

    QCoro::Task<> setFlag(QString key);
    bool hasFlag(const QString &key) const;
    QCoro::Task<> remove(QString key);
    QCoro::Task<> wipeAllPersistedData();

private:
    static const AppLogger &logger();
    // Parses any JSON text (a bare "null" or number too); throws on malformed text.
    static QJsonValue parseJsonText(const QString &text);
    // Writes the text; throws when the preferences store refuses the write.
    QCoro::Task<> store(QString key, QString text);

    static OrderedJson asOrdered(const OrderedJson &v) { return v; }
    static OrderedJson asOrdered(const QJsonObject &v) { return fromQJson(v); }

    static QString encodeObject(const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static QString encodeObject(const OrderedJson &object) { return toCompactText(object); }

    template <class Items, class Encode>
    static QString encodeList(const Items &items, Encode &toJson) {
        using Encoded = std::remove_cvref_t<std::invoke_result_t<Encode &, decltype(*std::cbegin(items))>>;
        if constexpr (std::is_same_v<Encoded, QJsonObject>) {
            QJsonArray array;
            for (const auto &item : items) array.append(std::invoke(toJson, item));
            return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        } else {
            static_assert(std::is_same_v<Encoded, OrderedJson>, "an encoder gives QJsonObject or OrderedJson");
            OrderedJson array = OrderedJson::array();
            for (const auto &item : items) array.push_back(std::invoke(toJson, item));
            return toCompactText(array);
        }
    }

    LocalStorageService &m_storage;
};

inline const Provider<JsonStore> jsonStoreProvider{"jsonStore", [](Ref &ref) {
    return std::make_unique<JsonStore>(ref.read(localStorageProvider));
}};

} // namespace corvanell
