#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"
#include "shared/services/llm/tool_capability.h"

#include <QJsonObject>
#include <QString>
#include <array>

namespace corvanell {

// How a capability may be used, ordered and compared by position: a lower
// position is the narrower permission.
enum class CapabilityMode { off, withApproval, always };

inline constexpr std::array<EnumName<CapabilityMode>, 3> capabilityModeNames{{
    {CapabilityMode::off, u"off"},
    {CapabilityMode::withApproval, u"withApproval"},
    {CapabilityMode::always, u"always"},
}};

inline QString capabilityModeName(CapabilityMode mode) { return enumName(capabilityModeNames, mode); }

// The narrower of two modes.
inline CapabilityMode lowerMode(CapabilityMode a, CapabilityMode b) { return a < b ? a : b; }

// The app-wide mode of one capability on one integration. An immutable value.
struct IntegrationCapabilityGrant {
    QString integrationId;
    ToolCapability capability = ToolCapability::read;
    CapabilityMode mode = CapabilityMode::off;

    // "<integration id>/<capability name>", e.g. "gmail/send".
    QString key() const { return integrationId + u'/' + toolCapabilityName(capability); }
    // "IntegrationCapabilityGrant(gmail, send, always)".
    QString toString() const;
    // {"integration_id", "capability", "mode"} in this order.
    OrderedJson toJson() const;
    // Throws when "integration_id" is not text; an unknown capability reads
    // as `read`, an unknown mode as `off`.
    static IntegrationCapabilityGrant fromJson(const QJsonObject &json);

    bool operator==(const IntegrationCapabilityGrant &) const = default;
};

// One agent's narrowing of a grant. An immutable value.
struct AgentCapabilityOverride {
    QString agentId;
    QString integrationId;
    ToolCapability capability = ToolCapability::read;
    CapabilityMode mode = CapabilityMode::off;

    QString toString() const;
    // {"agent_id", "integration_id", "capability", "mode"} in this order.
    OrderedJson toJson() const;
    // Throws when "agent_id" or "integration_id" is not text.
    static AgentCapabilityOverride fromJson(const QJsonObject &json);

    bool operator==(const AgentCapabilityOverride &) const = default;
};

} // namespace corvanell
