#pragma once

#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace corvanell {

// One chat turn that went through the cascade router: the agent's configured
// model, the model that answered, and the turn's cost on each.
struct RoutingDecision {
    QString agentId;
    QDateTime timestamp;  // an instant; read back from JSON in UTC (see UsageStat::fromJson)
    QString originalModelId;
    QString routedModelId;
    QString intent = QStringLiteral("unknown");
    QString reason;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double actualCostUsd = 0;
    double counterfactualCostUsd = 0;
    qint64 cacheWriteTokens = 0;
    qint64 cacheReadTokens = 0;

    // Keys in field order; `timestamp` in milliseconds since the epoch.
    OrderedJson toJson() const;
    // Missing fields take their defaults; a value of another JSON type throws.
    static RoutingDecision fromJson(const QJsonObject &json);
    bool operator==(const RoutingDecision &) const = default;
};

// "haiku", "sonnet" or "opus" for a model id (first matching rule wins).
QString tierForModelId(const QString &modelId);

// Routing decisions over a period.
struct RoutingSavingsSummary {
    qint64 decisionCount = 0;
    qint64 reroutedCount = 0;
    QMap<QString, qint64> routedByTier;
    QMap<QString, qint64> configuredByTier;
    double actualCostUsd = 0;
    double counterfactualCostUsd = 0;

    // Counterfactual minus actual cost, never below 0.
    double savingsUsd() const;
    // savingsUsd as a percentage of the counterfactual cost; 0 without one.
    double savingsPct() const;
    qint64 haikuShare() const { return routedByTier.value(QStringLiteral("haiku")); }
    qint64 sonnetShare() const { return routedByTier.value(QStringLiteral("sonnet")); }
    qint64 opusShare() const { return routedByTier.value(QStringLiteral("opus")); }
};

} // namespace corvanell
