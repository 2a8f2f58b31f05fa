#include "shared/capabilities/capability_grant.h"

#include <stdexcept>

namespace corvanell {

namespace {

QString requiredText(const QJsonObject &json, const char *key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString())
        throw std::invalid_argument(std::string(key) + " is not text (" + jsonTypeName(value).toStdString() + ")");
    return value.toString();
}

} // namespace

QString IntegrationCapabilityGrant::toString() const {
    return QStringLiteral("IntegrationCapabilityGrant(%1, %2, %3)")
        .arg(integrationId, toolCapabilityName(capability), capabilityModeName(mode));
}

OrderedJson IntegrationCapabilityGrant::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["integration_id"] = integrationId.toStdString();
    json["capability"] = toolCapabilityName(capability).toStdString();
    json["mode"] = capabilityModeName(mode).toStdString();
    return json;
}

IntegrationCapabilityGrant IntegrationCapabilityGrant::fromJson(const QJsonObject &json) {
    return {requiredText(json, "integration_id"),
            enumFromName(toolCapabilityNames, json.value("capability"), ToolCapability::read),
            enumFromName(capabilityModeNames, json.value("mode"), CapabilityMode::off)};
}

QString AgentCapabilityOverride::toString() const {
    return QStringLiteral("AgentCapabilityOverride(%1, %2, %3, %4)")
        .arg(agentId, integrationId, toolCapabilityName(capability), capabilityModeName(mode));
}

OrderedJson AgentCapabilityOverride::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["agent_id"] = agentId.toStdString();
    json["integration_id"] = integrationId.toStdString();
    json["capability"] = toolCapabilityName(capability).toStdString();
    json["mode"] = capabilityModeName(mode).toStdString();
    return json;
}

AgentCapabilityOverride AgentCapabilityOverride::fromJson(const QJsonObject &json) {
    return {requiredText(json, "agent_id"), requiredText(json, "integration_id"),
            enumFromName(toolCapabilityNames, json.value("capability"), ToolCapability::read),
            enumFromName(capabilityModeNames, json.value("mode"), CapabilityMode::off)};
}

} // namespace corvanell
