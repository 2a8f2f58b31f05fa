#pragma once

#include "core/utils/ordered_json.h"
#include "shared/models/memory_hit.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace corvanell {

// One legacy (local, per-agent) memory entry. Agent id "system" is shared by
// every agent.
struct MemoryEntry {
    QString id;
    QString agentId;
    QString content;
    MemoryType type = MemoryType::fact;
    QDateTime createdAt;
    OrderedJson metadata = OrderedJson::object();

    // id, agentId, content, type, createdAt (ms), metadata.
    OrderedJson toJson() const;
    // Throws when id, agentId or content is not text.
    static MemoryEntry fromJson(const QJsonObject &json);
};

// One workspace-wide memory entry, shared by every agent.
struct TeamMemoryEntry {
    QString id;
    QString content;
    MemoryType type = MemoryType::fact;
    QDateTime createdAt;
    QString workspaceId;
    QString createdByUserId;
    QString createdByName;
    QStringList tags;

    // id, workspaceId, content, type, createdByUserId, createdByName,
    // createdAt (ms), tags.
    OrderedJson toJson() const;
    // Throws when a text field or a tag is not text.
    static TeamMemoryEntry fromJson(const QJsonObject &json);
};

} // namespace corvanell
