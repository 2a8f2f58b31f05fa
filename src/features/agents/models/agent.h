#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"
#include "shared/services/llm/curated_models.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace corvanell {

// The agent's own status (screens map it onto the three-value presence dot).
// The order is fixed: other screens map the values by position.
enum class AgentStatus { active, idle, error, paused };
enum class AgentTone { professional, casual, bold, warm, custom };
enum class AgentProactivity { onlyWhenAsked, suggestThings, fullyAutonomous };

inline constexpr std::array<EnumName<AgentStatus>, 4> agentStatusNames{{
    {AgentStatus::active, u"active"},
    {AgentStatus::idle, u"idle"},
    {AgentStatus::error, u"error"},
    {AgentStatus::paused, u"paused"},
}};
inline constexpr std::array<EnumName<AgentTone>, 5> agentToneNames{{
    {AgentTone::professional, u"professional"},
    {AgentTone::casual, u"casual"},
    {AgentTone::bold, u"bold"},
    {AgentTone::warm, u"warm"},
    {AgentTone::custom, u"custom"},
}};
inline constexpr std::array<EnumName<AgentProactivity>, 3> agentProactivityNames{{
    {AgentProactivity::onlyWhenAsked, u"onlyWhenAsked"},
    {AgentProactivity::suggestThings, u"suggestThings"},
    {AgentProactivity::fullyAutonomous, u"fullyAutonomous"},
}};

struct AgentPersonality {
    AgentTone tone = AgentTone::casual;
    std::optional<QString> customToneDescription;  // used with tone `custom`
    bool useEmoji = true;
    AgentProactivity proactivity = AgentProactivity::suggestThings;

    // tone, customToneDescription (null when absent), useEmoji, proactivity.
    OrderedJson toJson() const;
    // Unknown or non-text enumeration names fall back; other wrong types throw.
    static AgentPersonality fromJson(const QJsonObject &json);
    bool operator==(const AgentPersonality &) const = default;
};

// The legacy per-agent permission flags (kept until capability grants replace them).
struct AgentPermissions {
    bool canSendMessages = false;
    bool canModifyFiles = false;
    bool canSpendMoney = false;
    bool canDelegate = true;
    QStringList requireApprovalFor;  // tool names that always need approval

    OrderedJson toJson() const;
    static AgentPermissions fromJson(const QJsonObject &json);
    // The given flags replaced; the approval list is always carried over.
    AgentPermissions copyWith(std::optional<bool> canSendMessages = std::nullopt,
                              std::optional<bool> canModifyFiles = std::nullopt,
                              std::optional<bool> canSpendMoney = std::nullopt,
                              std::optional<bool> canDelegate = std::nullopt) const;
    bool operator==(const AgentPermissions &) const = default;
};

struct DelegationRule {
    QString targetAgentId;
    QStringList forTaskTypes;  // empty: any task
    bool requiresApproval = false;

    OrderedJson toJson() const;
    // Throws when `targetAgentId` is missing or not text.
    static DelegationRule fromJson(const QJsonObject &json);
    bool operator==(const DelegationRule &) const = default;
};

// The tools an agent gets when nothing else is said, in this order.
const QStringList &defaultAgentTools();

inline const QString kDefaultAgentModelId = QStringLiteral("claude-sonnet-4-6");

struct AgentChanges;

// One agent of the user's roster. An immutable value: every change makes a
// new record through copyWith. Its JSON is both the local stored form and the
// cloud row's payload.
struct Agent {
    QString id;
    QString name;
    std::optional<QString> title;
    QString role;
    QString description;
    AgentPersonality personality;
    AgentStatus status = AgentStatus::idle;
    QStringList connectedIntegrations;
    QStringList boundaries;
    std::optional<QString> reportsTo;
    bool onboardingComplete = false;
    QDateTime createdAt;
    QString modelId = kDefaultAgentModelId;
    QStringList enabledTools = defaultAgentTools();
    QStringList disabledTools;
    AgentPermissions permissions;
    std::optional<double> costLimitUsd;       // monthly cap, US dollars
    std::optional<double> dailyCostLimitUsd;  // daily cap, US dollars
    std::optional<QString> teamId;
    std::optional<QString> containerId;
    QList<DelegationRule> delegationRules;
    qint64 colorSeed = 0;
    std::optional<QString> avatarBytes;  // base64 PNG
    QStringList installedSkills;
    std::optional<QString> creatorId;
    std::optional<QString> workspaceId;
    std::optional<QString> sourceTemplateId;
    std::optional<QString> roleTemplateId;
    std::optional<QString> personaId;  // "__none__": no persona
    std::optional<QString> ttsVoiceName;
    std::optional<QString> ttsLocale;
    std::optional<double> ttsPitch;
    std::optional<double> ttsRate;
    std::optional<double> canvasX;
    std::optional<double> canvasY;
    std::optional<qint64> canvasZ;  // ms since the epoch of the last move

    Agent() = default;
    Agent(QString id, QString name, QDateTime createdAt)
        : id(std::move(id)), name(std::move(name)), createdAt(std::move(createdAt)) {}

    // Keys in declaration order; optional members are written as null or left
    // out as each one's rule says; createdAt in whole milliseconds.
    OrderedJson toJson() const;
    // Throws when id or name is missing or not text, when a delegation rule
    // has no text target, or when a value has the wrong JSON type.
    static Agent fromJson(const QJsonObject &json);

    Agent copyWith(const AgentChanges &changes) const;

    // The trimmed title when it holds more than blanks, else the trimmed role.
    QString displayLabel() const;
    const AvailableModel &model() const { return findModel(modelId); }

    bool operator==(const Agent &) const = default;
};

// The fields copyWith may replace; anything left unset keeps its value. A
// clear flag empties its field(s) and wins over a value given for the same
// field. id, title, personality, status, connectedIntegrations, createdAt,
// creatorId and workspaceId never change.
struct AgentChanges {
    std::optional<QString> name;
    std::optional<QString> role;
    std::optional<QString> description;
    std::optional<QStringList> boundaries;
    std::optional<bool> onboardingComplete;
    std::optional<QString> modelId;
    std::optional<QStringList> enabledTools;
    std::optional<QStringList> disabledTools;
    std::optional<AgentPermissions> permissions;
    std::optional<double> costLimitUsd;
    std::optional<double> dailyCostLimitUsd;
    std::optional<QString> teamId;
    std::optional<QString> containerId;
    std::optional<QString> reportsTo;
    std::optional<QList<DelegationRule>> delegationRules;
    std::optional<qint64> colorSeed;
    std::optional<QString> avatarBytes;
    std::optional<QStringList> installedSkills;
    std::optional<QString> sourceTemplateId;
    std::optional<QString> roleTemplateId;
    std::optional<QString> personaId;
    std::optional<QString> ttsVoiceName;
    std::optional<QString> ttsLocale;
    std::optional<double> ttsPitch;
    std::optional<double> ttsRate;
    std::optional<double> canvasX;
    std::optional<double> canvasY;
    std::optional<qint64> canvasZ;
    bool clearAvatar = false;
    bool clearContainerId = false;
    bool clearCostLimit = false;
    bool clearDailyCostLimit = false;
    bool clearReportsTo = false;
    bool clearRoleTemplate = false;
    bool clearTeamId = false;
    bool clearTtsOverride = false;  // voice name, locale, pitch and rate together
};

// The colour seed of a name: h = (h * 31 + u) & 0x7fffffff over its UTF-16 units.
qint64 colorSeedFromName(const QString &name);

} // namespace corvanell
