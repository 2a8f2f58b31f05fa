/*
 * Converts agent templates to JSON and back, and builds the example templates for a new store.
 * Writing puts out every field, while reading asks less: the identity and author texts must be
 * there, but fields such as the description, icon, model and permissions have fallbacks, so a
 * record with fewer keys can still load. The examples are built from the time passed in, not from
 * a clock read here, so the same time gives the same list.
 */
#include "features/agents/models/agent_template.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

OrderedJson AgentTemplate::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["role"] = role.toStdString();
    j["description"] = description.toStdString();
    j["iconName"] = iconName.toStdString();
    j["modelId"] = modelId.toStdString();
    j["enabledTools"] = textArray(enabledTools);
    j["permissions"] = permissions.toJson();
    // Starting from an explicit array makes a template without rules write an empty list, not
    // null.
    OrderedJson rules = OrderedJson::array();
    for (const auto &r : delegationRules) rules.push_back(r.toJson());
    j["delegationRules"] = std::move(rules);
    j["boundaries"] = textArray(boundaries);
    j["authorUserId"] = authorUserId.toStdString();
    j["authorName"] = authorName.toStdString();
    // Milliseconds since the epoch count in UTC, so the time zone of publishedAt is not kept.
    j["publishedAt"] = publishedAt.toMSecsSinceEpoch();
    j["installCount"] = installCount;
    return j;
}

AgentTemplate AgentTemplate::fromJson(const QJsonObject &json) {
    AgentTemplate t;
    t.id = requiredText(json, QStringLiteral("id"));
    t.name = requiredText(json, QStringLiteral("name"));
    t.role = requiredText(json, QStringLiteral("role"));
    t.description = textOr(json, QStringLiteral("description"), QString());
    t.iconName = textOr(json, QStringLiteral("iconName"), QStringLiteral("smart_toy"));
    t.modelId = textOr(json, QStringLiteral("modelId"), QStringLiteral("claude-sonnet-4"));
    t.enabledTools = textListOr(json, QStringLiteral("enabledTools"));
    // Permissions that are missing or not an object are passed over, and t keeps its default
    // AgentPermissions.
    const QJsonValue permissions = json.value(QStringLiteral("permissions"));
    if (permissions.isObject()) t.permissions = AgentPermissions::fromJson(permissions.toObject());
    const QJsonValue rules = json.value(QStringLiteral("delegationRules"));
    // The rules are read more strictly than the permissions: a missing list leaves them empty, but
    // a value of another type goes to wrongType. Inside the list, entries that are not objects are
    // dropped, so a list of one object and the number 5 gives one rule.
    if (!isAbsent(rules)) {
        if (!rules.isArray()) wrongType(QStringLiteral("delegationRules"), "List", rules);
        for (const auto &rule : rules.toArray())
            if (rule.isObject()) t.delegationRules.append(DelegationRule::fromJson(rule.toObject()));
    }
    t.boundaries = textListOr(json, QStringLiteral("boundaries"));
    t.authorUserId = requiredText(json, QStringLiteral("authorUserId"));
    t.authorName = requiredText(json, QStringLiteral("authorName"));
    t.publishedAt = dateTimeFromJson(json.value(QStringLiteral("publishedAt")));
    t.installCount = optionalInteger(json, QStringLiteral("installCount")).value_or(0);
    return t;
}

// Tests whether a count was given, not its value: copyWith(0) sets the count to zero, while an
// empty optional returns an unchanged copy.
AgentTemplate AgentTemplate::copyWith(std::optional<qint64> count) const {
    AgentTemplate t = *this;
    if (count) t.installCount = *count;
    return t;
}

QList<AgentTemplate> seedAgentTemplates(const QDateTime &now) {
    // 14 days of 86,400 seconds are 1,209,600. The time is worked out once, so the examples all
    // share it.
    const QDateTime published = now.addSecs(-1'209'600);
    // Fills in the fields that differ between examples and the shared author and date.
    // Permissions, delegation rules and boundaries keep their defaults unless set on the result
    // afterwards.
    auto make = [&](const char *id, const char *name, const char *role, const char *description, const char *icon,
                    const char *model, QStringList tools, qint64 installs) {
        AgentTemplate t;
        t.id = QString::fromUtf8(id);
        t.name = QString::fromUtf8(name);
        t.role = QString::fromUtf8(role);
        t.description = QString::fromUtf8(description);
        t.iconName = QString::fromUtf8(icon);
        t.modelId = QString::fromUtf8(model);
        t.enabledTools = std::move(tools);
        t.authorUserId = QStringLiteral("system");
        t.authorName = QStringLiteral("Corvanell");
        t.publishedAt = published;
        t.installCount = installs;
        return t;
    };
    AgentTemplate chief = make("tpl-chief", "Chief of Staff", "Orchestrator and delegator",
                               "Keeps your calendar clean, routes incoming requests to the right agent, and surfaces "
                               "what matters.",
                               "supervisor_account", "claude-opus-4", {"web_search", "calendar_lookup", "email_draft"},
                               124);
    // These values are matched by position, so a new order of the fields in AgentPermissions would
    // change what they grant. The other four examples keep the default permissions.
    chief.permissions = {true, false, false, true, {QStringLiteral("send_mass_email")}};
    return {
        chief,
        make("tpl-research", "Research Analyst", "Deep research and synthesis",
             "Pulls together findings from multiple sources into clean briefs with citations.", "science",
             "claude-sonnet-4", {"web_search", "file_reader", "code_runner"}, 87),
        make("tpl-support", "Customer Support Triage", "First-line customer support",
             "Handles incoming tickets, drafts replies, escalates when a human is needed.", "support_agent",
             "claude-sonnet-4", {"email_draft"}, 203),
        make("tpl-sales", "Sales SDR", "Outbound sales development",
             "Researches prospects, drafts personalised outreach, logs interactions to CRM.", "trending_up", "gpt-4.1",
             {"web_search", "email_draft"}, 61),
        make("tpl-editor", "Content Editor", "Editorial review and polish",
             "Proofreads drafts, sharpens voice, fact-checks claims, and suggests headline alternatives.", "edit_note",
             "claude-opus-4", {"web_search", "file_reader"}, 45),
    };
}

} // namespace corvanell
