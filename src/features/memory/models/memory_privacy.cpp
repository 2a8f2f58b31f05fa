/*
 * Changes, writes and reads the user's memory switches. The with... methods leave the object they
 * are called on untouched and return a changed copy, so the caller must keep the result. Reading
 * starts from the defaults and takes over only values of the right type.
 */
#include "features/memory/models/memory_privacy.h"

#include <QJsonArray>
#include <algorithm>

namespace corvanell {

MemoryPrivacy MemoryPrivacy::withIndexingDisabled(const QString &agentId, bool disabled) const {
    MemoryPrivacy p = *this;
    if (disabled)
        p.indexingDisabledAgentIds.insert(agentId);
    else
        p.indexingDisabledAgentIds.remove(agentId);
    return p;
}

MemoryPrivacy MemoryPrivacy::withUserModelDisabled(bool disabled) const {
    MemoryPrivacy p = *this;
    p.userModelDisabled = disabled;
    return p;
}

OrderedJson MemoryPrivacy::toJson() const {
    QStringList ids(indexingDisabledAgentIds.begin(), indexingDisabledAgentIds.end());
    // QSet has no stable iteration order; sorting makes equal sets give equal JSON.
    std::sort(ids.begin(), ids.end());
    OrderedJson list = OrderedJson::array();
    for (const auto &id : ids) list.push_back(id.toStdString());
    OrderedJson json = OrderedJson::object();
    json["indexing_disabled_agent_ids"] = list;
    json["user_model_disabled"] = userModelDisabled;
    // fromJson reads the absent key as false, so leaving it out loses nothing.
    if (inboxTriageDisabled) json["inbox_triage_disabled"] = true;
    return json;
}

MemoryPrivacy MemoryPrivacy::fromJson(const QJsonObject &json) {
    MemoryPrivacy p;
    const auto ids = json.value(QStringLiteral("indexing_disabled_agent_ids"));
    if (ids.isArray())
        for (const auto &id : ids.toArray())
            if (id.isString()) p.indexingDisabledAgentIds.insert(id.toString());
    // Only a JSON true switches this on; 1 or "true" reads as false.
    p.userModelDisabled = json.value(QStringLiteral("user_model_disabled")) == QJsonValue(true);
    p.inboxTriageDisabled = json.value(QStringLiteral("inbox_triage_disabled")) == QJsonValue(true);
    return p;
}

} // namespace corvanell
