#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"
#include "shared/services/llm/tool_capability.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace corvanell {

// What a role does on one connected app: the integration id and its
// capabilities, in the order they were written, without duplicates.
struct RequiredCapability {
    QString integrationId;
    QList<ToolCapability> capabilities;
    bool operator==(const RequiredCapability &) const = default;
};

// The ten icon names a role may carry, in the order the builder offers them.
const QStringList &agentRoleIconNames();

inline const QString kDefaultRoleIconName = QStringLiteral("smart_toy");
inline const QString kCustomRoleIdPrefix = QStringLiteral("custom.");
inline const QString kPendingRoleId = QStringLiteral("pending");

// A named job profile an agent can take: its curated tools, its card, the
// boundaries it suggests and, optionally, an output limit, a prompt addition
// and the capabilities it needs on each connected app. An immutable value.
struct AgentRoleTemplate {
    QString id;  // snake case for built-in roles, "custom.<uuid>" for custom ones
    QString displayName;
    QString description;
    QString iconName = kDefaultRoleIconName;
    QStringList enabledTools;
    std::optional<QString> systemPromptAddition;
    QStringList suggestedBoundaries;
    std::optional<qint64> maxOutputTokens;
    QList<RequiredCapability> requiredCapabilities;

    // id, displayName, description, iconName, enabledTools always; the prompt
    // addition and the output limit when present; the boundaries and the
    // capabilities when not empty.
    OrderedJson toJson() const;
    // Throws when id, displayName or description is not text, or when a tool
    // or boundary is not text.
    static AgentRoleTemplate fromJson(const QJsonObject &json);

    bool isCustom() const { return id.startsWith(kCustomRoleIdPrefix); }
    bool operator==(const AgentRoleTemplate &) const = default;
};

// The nine roles built into the program, in their fixed order.
const QList<AgentRoleTemplate> &builtInRoleTemplates();

// The built-in role with this id; nothing for an absent id or any other text.
std::optional<AgentRoleTemplate> findAgentRoleTemplate(const std::optional<QString> &id);

inline const QString kPersonalAssistantRoleId = QStringLiteral("personal_assistant");

} // namespace corvanell
