#include "features/memory/models/memory_entry.h"

#include <stdexcept>

namespace corvanell {

namespace {
QString requiredText(const QJsonObject &json, const char *key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString()) throw std::invalid_argument(std::string(key) + " is not text");
    return value.toString();
}
} // namespace

OrderedJson MemoryEntry::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id.toStdString();
    json["agentId"] = agentId.toStdString();
    json["content"] = content.toStdString();
    json["type"] = memoryTypeName(type).toStdString();
    json["createdAt"] = createdAt.toMSecsSinceEpoch();
    json["metadata"] = metadata.is_object() ? metadata : OrderedJson::object();
    return json;
}

MemoryEntry MemoryEntry::fromJson(const QJsonObject &json) {
    MemoryEntry entry;
    entry.id = requiredText(json, "id");
    entry.agentId = requiredText(json, "agentId");
    entry.content = requiredText(json, "content");
    entry.type = enumFromName(memoryTypeNames, json.value("type"), MemoryType::fact);
    entry.createdAt = dateTimeFromJson(json.value("createdAt"));
    if (json.value("metadata").isObject()) entry.metadata = fromQJson(json.value("metadata"));
    return entry;
}

} // namespace corvanell
