#pragma once

#include "core/utils/ordered_json.h"
#include "features/agents/models/agent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvanell {

// A reusable snapshot of an agent's configuration, shown in the template
// gallery. Kept only on this device.
struct AgentTemplate {
    QString id;
    QString name;
    QString role;
    QString description;
    QString iconName = QStringLiteral("smart_toy");
    QString modelId = QStringLiteral("claude-sonnet-4");
    QStringList enabledTools;
    AgentPermissions permissions;
    QList<DelegationRule> delegationRules;
    QStringList boundaries;
    QString authorUserId;
    QString authorName;
    QDateTime publishedAt;
    qint64 installCount = 0;

    // Every key always, in field order; publishedAt in milliseconds.
    OrderedJson toJson() const;
    // Throws when id, name, role, authorUserId or authorName is not text.
    static AgentTemplate fromJson(const QJsonObject &json);
    AgentTemplate copyWith(std::optional<qint64> installCount) const;
    bool operator==(const AgentTemplate &) const = default;
};

// The five example templates the store is seeded with, published 14 days
// before `now`.
QList<AgentTemplate> seedAgentTemplates(const QDateTime &now);

} // namespace corvanell
