/*
 * Turns grants and per-agent overrides into readable text and ordered JSON, and reads them back.
 * Writing and reading go through the same name tables, so a name and its enum value stay paired.
 * Reading is strict about ids but replaces enum names it does not know with a fallback.
 */
#include "shared/capabilities/capability_grant.h"

#include "core/storage/json_fields.h"

#include <stdexcept>

namespace corvanell {

QString IntegrationCapabilityGrant::toString() const {
    // The multi-argument arg() fills all places in one pass, so an id that itself contains "%2" is
    // left as it is.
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
    // With "gmail", "send" and the unknown mode "sometimes" this gives gmail, send, off: an
    // unreadable mode never widens a permission.
    return {json_fields::requiredText(json, QStringLiteral("integration_id")),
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
    // Braces evaluate left to right, so "agent_id" is checked first.
    return {json_fields::requiredText(json, QStringLiteral("agent_id")), json_fields::requiredText(json, QStringLiteral("integration_id")),
            enumFromName(toolCapabilityNames, json.value("capability"), ToolCapability::read),
            enumFromName(capabilityModeNames, json.value("mode"), CapabilityMode::off)};
}

} // namespace corvanell
