#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <array>

namespace corvanell {

enum class AuditSeverity { info, warn, critical };

inline constexpr std::array<EnumName<AuditSeverity>, 3> auditSeverityNames{{
    {AuditSeverity::info, u"info"},
    {AuditSeverity::warn, u"warn"},
    {AuditSeverity::critical, u"critical"},
}};

// The source address every local entry carries: one em dash.
inline const QString kAuditNoAddress = QStringLiteral("\u2014");

// One entry of the workspace's audit log: who did what to what, and when.
struct AuditLogEntry {
    QString id;
    QString actorUserId;
    QString actorName;
    QString action;  // "agent.create", "policy.update", ...
    QString target;  // what was acted on: "<name> → <new value>", an address, ...
    AuditSeverity severity = AuditSeverity::info;
    QDateTime timestamp;
    QString ipAddress = kAuditNoAddress;
    QMap<QString, QString> metadata;

    OrderedJson toJson() const;
    // Throws when one of the five required texts is missing or a metadata
    // value is not text.
    static AuditLogEntry fromJson(const QJsonObject &json);
    bool operator==(const AuditLogEntry &) const = default;
};

} // namespace corvanell

Q_DECLARE_METATYPE(corvanell::AuditLogEntry)
