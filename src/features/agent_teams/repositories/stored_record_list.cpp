/*
 * Reads a stored JSON list strictly as a whole but leniently by entry: text that is no list
 * throws, while single entries that are not objects are dropped.
 */
#include "features/agent_teams/repositories/stored_record_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

namespace corvanell {

QList<QJsonObject> readStoredRecordList(LocalStorageService &storage, const QString &key) {
    QList<QJsonObject> records;
    const auto text = storage.getString(key);
    if (!text || text->isEmpty()) return records;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Valid JSON is not enough: "{}" parses but is no array, so it throws too.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        throw std::runtime_error(("stored list cannot be read: " + key).toStdString());
    }
    for (const auto &value : doc.array()) {
        // [{"id":"a"}, 3, null] gives one record.
        if (value.isObject()) records.append(value.toObject());
    }
    return records;
}

} // namespace corvanell
