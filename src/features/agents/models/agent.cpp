/*
 * Converts agents and their nested records to and from JSON, and derives changed copies, labels
 * and colour seeds from them. Agent's converters hand personality, permissions and delegation
 * rules to those types' own converters, so an error thrown inside one of them fails the whole
 * agent. Reading fills most missing values with defaults, which have to agree with the member
 * initialisers in the header. Changes go through copyWith, which applies new values first and
 * clear flags last.
 */
#include "features/agents/models/agent.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

namespace {

// A nested object member: absent, null or not an object gives the default.
template <class T>
T nestedOrDefault(const QJsonObject &json, const QString &key) {
    // A missing key yields an undefined value, so the one isObject test covers missing, null and
    // wrongly typed members. An object that is present is still parsed strictly and may throw.
    const QJsonValue v = json.value(key);
    if (!v.isObject()) return T{};
    return T::fromJson(v.toObject());
}

// Keeps the key in the output with a null instead of dropping it. Both branches are spelled as
// OrderedJson because the conditional operator needs one common type.
OrderedJson numberOrNull(const std::optional<double> &d) { return d ? OrderedJson(*d) : OrderedJson(nullptr); }

} // namespace

const QStringList &defaultAgentTools() {
    // Built on the first call and shared from then on. Being local to the function, it is ready
    // even when an Agent, whose enabledTools starts from it, is created during static
    // initialisation.
    static const QStringList tools{
        QStringLiteral("calculator"),       QStringLiteral("current_time"),     QStringLiteral("memory_remember"),
        QStringLiteral("memory_recall"),    QStringLiteral("web_search"),       QStringLiteral("browser_navigate"),
        QStringLiteral("browser_read"),     QStringLiteral("browser_click"),    QStringLiteral("browser_fill"),
        QStringLiteral("browser_screenshot"),
    };
    return tools;
}

OrderedJson AgentPersonality::toJson() const {
    OrderedJson j = OrderedJson::object();
    // Enumerations are stored by name, so the stored form does not depend on their numeric order.
    j["tone"] = enumName(agentToneNames, tone).toStdString();
    j["customToneDescription"] = textOrNull(customToneDescription);
    j["useEmoji"] = useEmoji;
    j["proactivity"] = enumName(agentProactivityNames, proactivity).toStdString();
    return j;
}

// The fallbacks repeat the struct's initialisers: casual, emoji on, suggestThings. An agent with
// no personality object takes the initialisers and one with an empty object takes these, so a
// change to one set must be made to the other.
AgentPersonality AgentPersonality::fromJson(const QJsonObject &json) {
    AgentPersonality p;
    p.tone = enumFromName(agentToneNames, json.value(QStringLiteral("tone")), AgentTone::casual);
    p.customToneDescription = optionalText(json, QStringLiteral("customToneDescription"));
    p.useEmoji = boolOr(json, QStringLiteral("useEmoji"), true);
    p.proactivity = enumFromName(agentProactivityNames, json.value(QStringLiteral("proactivity")),
                                 AgentProactivity::suggestThings);
    return p;
}

OrderedJson AgentPermissions::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["canSendMessages"] = canSendMessages;
    j["canModifyFiles"] = canModifyFiles;
    j["canSpendMoney"] = canSpendMoney;
    j["canDelegate"] = canDelegate;
    j["requireApprovalFor"] = textArray(requireApprovalFor);
    return j;
}

AgentPermissions AgentPermissions::fromJson(const QJsonObject &json) {
    AgentPermissions p;
    p.canSendMessages = boolOr(json, QStringLiteral("canSendMessages"), false);
    p.canModifyFiles = boolOr(json, QStringLiteral("canModifyFiles"), false);
    p.canSpendMoney = boolOr(json, QStringLiteral("canSpendMoney"), false);
    // Unlike the three flags above, this one defaults to true, so a record that predates or omits
    // it may delegate.
    p.canDelegate = boolOr(json, QStringLiteral("canDelegate"), true);
    p.requireApprovalFor = textListOr(json, QStringLiteral("requireApprovalFor"));
    return p;
}

// An unset argument means keep, which is different from false. For example, copyWith(std::nullopt,
// true) turns canModifyFiles on and leaves the other three flags as they were.
AgentPermissions AgentPermissions::copyWith(std::optional<bool> send, std::optional<bool> modify,
                                            std::optional<bool> spend, std::optional<bool> delegate) const {
    AgentPermissions p = *this;
    if (send) p.canSendMessages = *send;
    if (modify) p.canModifyFiles = *modify;
    if (spend) p.canSpendMoney = *spend;
    if (delegate) p.canDelegate = *delegate;
    return p;
}

OrderedJson DelegationRule::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["targetAgentId"] = targetAgentId.toStdString();
    j["forTaskTypes"] = textArray(forTaskTypes);
    j["requiresApproval"] = requiresApproval;
    return j;
}

DelegationRule DelegationRule::fromJson(const QJsonObject &json) {
    DelegationRule r;
    // The one member without a fallback: a rule with no target throws, and through Agent::fromJson
    // that rejects the whole agent, not just the rule.
    r.targetAgentId = requiredText(json, QStringLiteral("targetAgentId"));
    r.forTaskTypes = textListOr(json, QStringLiteral("forTaskTypes"));
    r.requiresApproval = boolOr(json, QStringLiteral("requiresApproval"), false);
    return r;
}

// Optional members follow two patterns that readers of the JSON can tell apart: some, such as
// reportsTo, are written as null when unset, others, such as title, leave their key out. Keep each
// member's pattern when editing, because this output is also the cloud payload.
OrderedJson Agent::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    if (title) j["title"] = title->toStdString();
    j["role"] = role.toStdString();
    j["description"] = description.toStdString();
    j["personality"] = personality.toJson();
    j["status"] = enumName(agentStatusNames, status).toStdString();
    j["connectedIntegrations"] = textArray(connectedIntegrations);
    j["boundaries"] = textArray(boundaries);
    j["reportsTo"] = textOrNull(reportsTo);
    j["onboardingComplete"] = onboardingComplete;
    j["createdAt"] = createdAt.toMSecsSinceEpoch();
    j["modelId"] = modelId.toStdString();
    j["enabledTools"] = textArray(enabledTools);
    // An empty list is left out, and a missing key reads back as an empty list, so nothing is
    // lost.
    if (!disabledTools.isEmpty()) j["disabledTools"] = textArray(disabledTools);
    j["permissions"] = permissions.toJson();
    // The monthly cap is written as null when unset, while the daily cap below disappears from the
    // object.
    j["costLimitUsd"] = numberOrNull(costLimitUsd);
    if (dailyCostLimitUsd) j["dailyCostLimitUsd"] = *dailyCostLimitUsd;
    j["teamId"] = textOrNull(teamId);
    if (containerId) j["containerId"] = containerId->toStdString();
    // Written even when there are no rules, as an empty array.
    OrderedJson rules = OrderedJson::array();
    for (const auto &r : delegationRules) rules.push_back(r.toJson());
    j["delegationRules"] = std::move(rules);
    j["colorSeed"] = colorSeed;
    if (avatarBytes) j["avatarBytes"] = avatarBytes->toStdString();
    j["installedSkills"] = textArray(installedSkills);
    j["creatorId"] = textOrNull(creatorId);
    j["workspaceId"] = textOrNull(workspaceId);
    j["sourceTemplateId"] = textOrNull(sourceTemplateId);
    j["roleTemplateId"] = textOrNull(roleTemplateId);
    if (personaId) j["personaId"] = personaId->toStdString();
    if (ttsVoiceName) j["ttsVoiceName"] = ttsVoiceName->toStdString();
    if (ttsLocale) j["ttsLocale"] = ttsLocale->toStdString();
    if (ttsPitch) j["ttsPitch"] = *ttsPitch;
    if (ttsRate) j["ttsRate"] = *ttsRate;
    if (canvasX) j["canvasX"] = *canvasX;
    if (canvasY) j["canvasY"] = *canvasY;
    if (canvasZ) j["canvasZ"] = *canvasZ;
    return j;
}

Agent Agent::fromJson(const QJsonObject &json) {
    Agent a;
    // Id and name are the agent's own required members; both throw when missing, before anything
    // else is read.
    a.id = requiredText(json, QStringLiteral("id"));
    a.name = requiredText(json, QStringLiteral("name"));
    a.title = optionalText(json, QStringLiteral("title"));
    a.role = textOr(json, QStringLiteral("role"), QString());
    a.description = textOr(json, QStringLiteral("description"), QString());
    a.personality = nestedOrDefault<AgentPersonality>(json, QStringLiteral("personality"));
    a.status = enumFromName(agentStatusNames, json.value(QStringLiteral("status")), AgentStatus::idle);
    a.connectedIntegrations = textListOr(json, QStringLiteral("connectedIntegrations"));
    a.boundaries = textListOr(json, QStringLiteral("boundaries"));
    a.reportsTo = optionalText(json, QStringLiteral("reportsTo"));
    a.onboardingComplete = boolOr(json, QStringLiteral("onboardingComplete"), false);
    a.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    a.modelId = textOr(json, QStringLiteral("modelId"), kDefaultAgentModelId);
    // Falls back to the default tools, not to an empty list. toJson writes this key even for an
    // empty list, so an agent without tools stays distinct in the JSON from a record that lacks
    // the key.
    a.enabledTools = textListOr(json, QStringLiteral("enabledTools"), defaultAgentTools());
    a.disabledTools = textListOr(json, QStringLiteral("disabledTools"));
    a.permissions = nestedOrDefault<AgentPermissions>(json, QStringLiteral("permissions"));
    a.costLimitUsd = optionalDouble(json, QStringLiteral("costLimitUsd"));
    a.dailyCostLimitUsd = optionalDouble(json, QStringLiteral("dailyCostLimitUsd"));
    a.teamId = optionalText(json, QStringLiteral("teamId"));
    a.containerId = optionalText(json, QStringLiteral("containerId"));
    // Three cases are handled differently: an absent member means no rules, a value that is not an
    // array is an error, and array elements that are not objects are skipped. An element that is
    // an object must still be a valid rule.
    const QJsonValue rules = json.value(QStringLiteral("delegationRules"));
    if (!isAbsent(rules)) {
        if (!rules.isArray()) wrongType(QStringLiteral("delegationRules"), "List", rules);
        for (const auto &rule : rules.toArray())
            if (rule.isObject()) a.delegationRules.append(DelegationRule::fromJson(rule.toObject()));
    }
    // A record without a seed gets 0; the seed is not worked out from the name here.
    a.colorSeed = optionalInteger(json, QStringLiteral("colorSeed")).value_or(0);
    a.avatarBytes = optionalText(json, QStringLiteral("avatarBytes"));
    a.installedSkills = textListOr(json, QStringLiteral("installedSkills"));
    a.creatorId = optionalText(json, QStringLiteral("creatorId"));
    a.workspaceId = optionalText(json, QStringLiteral("workspaceId"));
    a.sourceTemplateId = optionalText(json, QStringLiteral("sourceTemplateId"));
    a.roleTemplateId = optionalText(json, QStringLiteral("roleTemplateId"));
    a.personaId = optionalText(json, QStringLiteral("personaId"));
    a.ttsVoiceName = optionalText(json, QStringLiteral("ttsVoiceName"));
    a.ttsLocale = optionalText(json, QStringLiteral("ttsLocale"));
    a.ttsPitch = optionalDouble(json, QStringLiteral("ttsPitch"));
    a.ttsRate = optionalDouble(json, QStringLiteral("ttsRate"));
    a.canvasX = optionalDouble(json, QStringLiteral("canvasX"));
    a.canvasY = optionalDouble(json, QStringLiteral("canvasY"));
    a.canvasZ = optionalTruncatedInt(json, QStringLiteral("canvasZ"));
    return a;
}

// Starts from a full copy, so fields that AgentChanges cannot express pass through untouched. A
// new field of Agent needs a line here, and a member in AgentChanges, before it can be changed.
Agent Agent::copyWith(const AgentChanges &c) const {
    Agent a = *this;
    if (c.name) a.name = *c.name;
    if (c.role) a.role = *c.role;
    if (c.description) a.description = *c.description;
    if (c.boundaries) a.boundaries = *c.boundaries;
    if (c.onboardingComplete) a.onboardingComplete = *c.onboardingComplete;
    if (c.modelId) a.modelId = *c.modelId;
    if (c.enabledTools) a.enabledTools = *c.enabledTools;
    if (c.disabledTools) a.disabledTools = *c.disabledTools;
    if (c.permissions) a.permissions = *c.permissions;
    // For optional fields the whole optional is assigned, but only when it holds a value. An unset
    // one means keep, so it cannot empty the field; that is what the clear flags are for.
    // sourceTemplateId, personaId and the canvas values have no such flag and can be replaced but
    // not emptied.
    if (c.costLimitUsd) a.costLimitUsd = c.costLimitUsd;
    if (c.dailyCostLimitUsd) a.dailyCostLimitUsd = c.dailyCostLimitUsd;
    if (c.teamId) a.teamId = c.teamId;
    if (c.containerId) a.containerId = c.containerId;
    if (c.reportsTo) a.reportsTo = c.reportsTo;
    if (c.delegationRules) a.delegationRules = *c.delegationRules;
    if (c.colorSeed) a.colorSeed = *c.colorSeed;
    if (c.avatarBytes) a.avatarBytes = c.avatarBytes;
    if (c.installedSkills) a.installedSkills = *c.installedSkills;
    if (c.sourceTemplateId) a.sourceTemplateId = c.sourceTemplateId;
    if (c.roleTemplateId) a.roleTemplateId = c.roleTemplateId;
    if (c.personaId) a.personaId = c.personaId;
    if (c.ttsVoiceName) a.ttsVoiceName = c.ttsVoiceName;
    if (c.ttsLocale) a.ttsLocale = c.ttsLocale;
    if (c.ttsPitch) a.ttsPitch = c.ttsPitch;
    if (c.ttsRate) a.ttsRate = c.ttsRate;
    if (c.canvasX) a.canvasX = c.canvasX;
    if (c.canvasY) a.canvasY = c.canvasY;
    if (c.canvasZ) a.canvasZ = c.canvasZ;
    // The clears must stay after the assignments to win over them. With costLimitUsd 5 and
    // clearCostLimit both given, the cap is first set to 5 and then reset, so the copy has no cap.
    if (c.clearAvatar) a.avatarBytes.reset();
    if (c.clearContainerId) a.containerId.reset();
    if (c.clearCostLimit) a.costLimitUsd.reset();
    if (c.clearDailyCostLimit) a.dailyCostLimitUsd.reset();
    if (c.clearReportsTo) a.reportsTo.reset();
    if (c.clearRoleTemplate) a.roleTemplateId.reset();
    if (c.clearTeamId) a.teamId.reset();
    // Resets all four voice settings, so a ttsPitch given in the same change is dropped as well.
    if (c.clearTtsOverride) {
        a.ttsVoiceName.reset();
        a.ttsLocale.reset();
        a.ttsPitch.reset();
        a.ttsRate.reset();
    }
    return a;
}

// A title of blanks counts as none: title "  " with role " Developer " gives "Developer". The
// result is empty when both are blank.
QString Agent::displayLabel() const {
    if (title) {
        const QString trimmed = title->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return role.trimmed();
}

qint64 colorSeedFromName(const QString &name) {
    quint32 h = 0;
    // Unsigned arithmetic wraps without overflow trouble, and the mask keeps the low 31 bits, so
    // the seed lies between 0 and 2147483647. "Ab" gives 65, then 65 * 31 + 98 = 2113, while "bA"
    // gives 3103, so order matters. An empty name gives 0.
    for (const QChar unit : name) h = (h * 31u + unit.unicode()) & 0x7fffffffu;
    return static_cast<qint64>(h);
}

} // namespace corvanell
