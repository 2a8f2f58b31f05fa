/*
 * Converts routing decisions to and from JSON, sorts model ids into three price tiers, and works
 * out what a period's routing saved. The key strings in `toJson` and `fromJson` must stay the same
 * on both sides: a renamed key would read back as its default without an error. The tier names
 * also serve as the keys of the summary's per-tier counts.
 */
#include "features/analytics/models/routing_decision.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

OrderedJson RoutingDecision::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["agentId"] = agentId.toStdString();
    json["timestamp"] = timestamp.toMSecsSinceEpoch();
    json["originalModelId"] = originalModelId.toStdString();
    json["routedModelId"] = routedModelId.toStdString();
    json["intent"] = intent.toStdString();
    json["reason"] = reason.toStdString();
    json["inputTokens"] = inputTokens;
    json["outputTokens"] = outputTokens;
    json["actualCostUsd"] = actualCostUsd;
    json["counterfactualCostUsd"] = counterfactualCostUsd;
    json["cacheWriteTokens"] = cacheWriteTokens;
    json["cacheReadTokens"] = cacheReadTokens;
    return json;
}

RoutingDecision RoutingDecision::fromJson(const QJsonObject &json) {
    RoutingDecision d;
    d.agentId = textOr(json, QStringLiteral("agentId"), QString());
    // A record without a timestamp lands on the epoch, so a filter by recent period leaves it out.
    d.timestamp = QDateTime::fromMSecsSinceEpoch(optionalInteger(json, QStringLiteral("timestamp")).value_or(0), Qt::UTC);
    d.originalModelId = textOr(json, QStringLiteral("originalModelId"), QString());
    d.routedModelId = textOr(json, QStringLiteral("routedModelId"), QString());
    d.intent = textOr(json, QStringLiteral("intent"), QStringLiteral("unknown"));
    d.reason = textOr(json, QStringLiteral("reason"), QString());
    d.inputTokens = optionalInteger(json, QStringLiteral("inputTokens")).value_or(0);
    d.outputTokens = optionalInteger(json, QStringLiteral("outputTokens")).value_or(0);
    d.actualCostUsd = optionalDouble(json, QStringLiteral("actualCostUsd")).value_or(0.0);
    d.counterfactualCostUsd = optionalDouble(json, QStringLiteral("counterfactualCostUsd")).value_or(0.0);
    d.cacheWriteTokens = optionalInteger(json, QStringLiteral("cacheWriteTokens")).value_or(0);
    d.cacheReadTokens = optionalInteger(json, QStringLiteral("cacheReadTokens")).value_or(0);
    return d;
}

QString tierForModelId(const QString &modelId) {
    const QString id = modelId.toLower();
    // Checked before the opus rule, so "o3-mini" is "haiku" although it also contains "o3". An id
    // that matches neither rule falls through to "sonnet".
    for (const char *m : {"haiku", "mini", "flash", "deepseek-v3"})
        if (id.contains(QLatin1String(m))) return QStringLiteral("haiku");
    if (id.contains(QLatin1String("opus")) || id.contains(QLatin1String("o3"))) return QStringLiteral("opus");
    return QStringLiteral("sonnet");
}

double RoutingSavingsSummary::savingsUsd() const {
    const double s = counterfactualCostUsd - actualCostUsd;
    return s > 0 ? s : 0.0;
}

// Costs of 0.25 against 1.00 give 75; 1.50 against 1.00 gives 0, since `savingsUsd` stops at 0.
// The test also avoids dividing by zero.
double RoutingSavingsSummary::savingsPct() const {
    return counterfactualCostUsd > 0 ? savingsUsd() / counterfactualCostUsd * 100.0 : 0.0;
}

} // namespace corvanell
