/*
 * Converts agent and team memory entries to JSON and back, with the same keys in both directions.
 * Creation times are written as milliseconds since the epoch. Reading is strict about text, where
 * a wrong value throws and no entry comes back, but lenient about the type, for which fact is the
 * fallback.
 */
#include "features/memory/models/memory_entry.h"

#include "core/storage/json_fields.h"

#include <QJsonArray>
#include <stdexcept>

namespace corvanell {

OrderedJson MemoryEntry::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id.toStdString();
    json["agentId"] = agentId.toStdString();
    json["content"] = content.toStdString();
    json["type"] = memoryTypeName(type).toStdString();
    json["createdAt"] = createdAt.toMSecsSinceEpoch();
    // Metadata that is not an object is written as {}, so the key holds an object in every case.
    json["metadata"] = metadata.is_object() ? metadata : OrderedJson::object();
    return json;
}

MemoryEntry MemoryEntry::fromJson(const QJsonObject &json) {
    MemoryEntry entry;
    entry.id = json_fields::requiredText(json, QStringLiteral("id"));
    entry.agentId = json_fields::requiredText(json, QStringLiteral("agentId"));
    entry.content = json_fields::requiredText(json, QStringLiteral("content"));
    entry.type = enumFromName(memoryTypeNames, json.value("type"), MemoryType::fact);
    entry.createdAt = dateTimeFromJson(json.value("createdAt"));
    const QJsonValue metadata = json.value("metadata");
    if (metadata.isObject()) {
        const QJsonObject map = metadata.toObject();
        // One value that is not text rejects the whole entry: {"a": "x", "b": 1} throws at b,
        // before any metadata is copied. Absent or non-object metadata skips this check and leaves
        // the default empty object.
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!it.value().isString()) throw std::invalid_argument("metadata holds a value that is not text");
        entry.metadata = fromQJson(metadata);
    }
    return entry;
}

OrderedJson TeamMemoryEntry::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id.toStdString();
    json["workspaceId"] = workspaceId.toStdString();
    json["content"] = content.toStdString();
    json["type"] = memoryTypeName(type).toStdString();
    json["createdByUserId"] = createdByUserId.toStdString();
    json["createdByName"] = createdByName.toStdString();
    json["createdAt"] = createdAt.toMSecsSinceEpoch();
    // Built even without tags, so the key is written as [] rather than left out.
    OrderedJson list = OrderedJson::array();
    for (const QString &tag : tags) list.push_back(tag.toStdString());
    json["tags"] = std::move(list);
    return json;
}

TeamMemoryEntry TeamMemoryEntry::fromJson(const QJsonObject &json) {
    TeamMemoryEntry entry;
    entry.id = json_fields::requiredText(json, QStringLiteral("id"));
    entry.workspaceId = json_fields::requiredText(json, QStringLiteral("workspaceId"));
    entry.content = json_fields::requiredText(json, QStringLiteral("content"));
    entry.type = enumFromName(memoryTypeNames, json.value("type"), MemoryType::fact);
    entry.createdByUserId = json_fields::requiredText(json, QStringLiteral("createdByUserId"));
    entry.createdByName = json_fields::requiredText(json, QStringLiteral("createdByName"));
    entry.createdAt = dateTimeFromJson(json.value("createdAt"));
    // toArray() gives an empty list for a missing or non-array value, so such an entry loads
    // without tags.
    for (const QJsonValue &tag : json.value("tags").toArray()) {
        if (!tag.isString()) throw std::invalid_argument("a tag is not text");
        entry.tags.append(tag.toString());
    }
    return entry;
}

} // namespace corvanell
