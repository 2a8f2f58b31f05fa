/*
 * Converts audit log entries to JSON and back. Both directions use the same keys, so a key renamed
 * in one must be renamed in the other. Reading is strict about the identifying texts and metadata,
 * but falls back to defaults for severity and address.
 */
#include "features/workspace/models/audit_log_entry.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

OrderedJson AuditLogEntry::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["actorUserId"] = actorUserId.toStdString();
    j["actorName"] = actorName.toStdString();
    j["action"] = action.toStdString();
    j["target"] = target.toStdString();
    j["severity"] = enumName(auditSeverityNames, severity).toStdString();
    // Written as whole milliseconds since the epoch, so the time zone of the QDateTime is not
    // kept.
    j["timestamp"] = timestamp.toMSecsSinceEpoch();
    j["ipAddress"] = ipAddress.toStdString();
    OrderedJson meta = OrderedJson::object();
    // QMap iterates in key order, so equal metadata is written in the same order.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) meta[it.key().toStdString()] = it.value().toStdString();
    j["metadata"] = std::move(meta);
    return j;
}

AuditLogEntry AuditLogEntry::fromJson(const QJsonObject &json) {
    AuditLogEntry e;
    e.id = requiredText(json, QStringLiteral("id"));
    e.actorUserId = requiredText(json, QStringLiteral("actorUserId"));
    e.actorName = requiredText(json, QStringLiteral("actorName"));
    e.action = requiredText(json, QStringLiteral("action"));
    e.target = requiredText(json, QStringLiteral("target"));
    e.severity = enumFromName(auditSeverityNames, json.value(QStringLiteral("severity")), AuditSeverity::info);
    e.timestamp = dateTimeFromJson(json.value(QStringLiteral("timestamp")));
    e.ipAddress = textOr(json, QStringLiteral("ipAddress"), kAuditNoAddress);
    const QJsonValue meta = json.value(QStringLiteral("metadata"));
    // Absent metadata leaves the map empty; anything present must be an object.
    if (!isAbsent(meta)) {
        if (!meta.isObject()) wrongType(QStringLiteral("metadata"), "Map", meta);
        const QJsonObject map = meta.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // The key joins the reported path, so a number under "ip" is reported as
            // "metadata.ip".
            if (!it.value().isString()) wrongType(QStringLiteral("metadata.") + it.key(), "String", it.value());
            e.metadata.insert(it.key(), it.value().toString());
        }
    }
    return e;
}

} // namespace corvanell
