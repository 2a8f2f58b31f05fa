/*
 * Pins down the built-in role templates and their JSON form. The first tests go through the table
 * and the lookup by id. The others encode a template to ordered JSON, convert that to a Qt object
 * and decode it again, or hand the decoder JSON with gaps and wrong types. The tests share no
 * changing state.
 */
#include "features/agents/models/agent_role_template.h"

#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace agent_role_template_test {

using namespace corvanell;

namespace {
// Text that does not parse gives an empty object and no error, so a typo in a literal would show
// up as missing fields.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Collects the keys in the order they were written. A QJsonObject could not show this, because it
// keeps its keys sorted.
std::vector<std::string> keysOf(const OrderedJson &j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}
} // namespace

TEST(RoleTemplates, NineBuiltInRolesInOrder) {
    QStringList ids;
    for (const auto &r : builtInRoleTemplates()) ids << r.id;
    EXPECT_EQ(ids, (QStringList{"personal_assistant", "scriptwriter", "email_assistant", "calendar_manager",
                                "project_manager", "researcher", "developer", "designer", "team_coordinator"}));
    // Collects distinct icon names: with nine roles, a size of 9 at the end means that no two
    // share one.
    QSet<QString> icons;
    for (const auto &r : builtInRoleTemplates()) {
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_TRUE(agentRoleIconNames().contains(r.iconName));
        EXPECT_EQ(r.suggestedBoundaries.size(), 2);
        EXPECT_TRUE(r.maxOutputTokens.has_value());
        EXPECT_FALSE(r.requiredCapabilities.isEmpty());
        // Compares two booleans and so checks both directions: the designer must have the extra
        // prompt, and the other roles must not.
        EXPECT_EQ(r.systemPromptAddition.has_value(), r.id == "designer");
        icons.insert(r.iconName);
    }
    EXPECT_EQ(icons.size(), 9);

    const auto pa = findAgentRoleTemplate(QString("personal_assistant"));
    ASSERT_TRUE(pa);
    EXPECT_EQ(pa->displayName, "Personal assistant");
    // A set drops repeats, so equal sizes mean that no tool is listed twice.
    EXPECT_EQ(QSet<QString>(pa->enabledTools.begin(), pa->enabledTools.end()).size(), pa->enabledTools.size());
    EXPECT_EQ(pa->enabledTools.last(), "todo_list_tasks");
    EXPECT_EQ(pa->suggestedBoundaries.first(), "Always ask before sending any email or message.");
    EXPECT_EQ(pa->maxOutputTokens, 1500);

    const auto email = findAgentRoleTemplate(QString("email_assistant"));
    ASSERT_TRUE(email);
    EXPECT_EQ(QSet<QString>(email->enabledTools.begin(), email->enabledTools.end()).size(), email->enabledTools.size());
    EXPECT_EQ(email->requiredCapabilities.first(),
              (RequiredCapability{"gmail", {ToolCapability::read, ToolCapability::modify}}));

    const auto team = findAgentRoleTemplate(QString("team_coordinator"));
    ASSERT_TRUE(team);
    EXPECT_EQ(team->requiredCapabilities.first(),
              (RequiredCapability{"teams", {ToolCapability::read, ToolCapability::send}}));
    EXPECT_EQ(team->maxOutputTokens, 600);
}

TEST(RoleTemplates, FindGivesBuiltInRolesOnly) {
    // No id, an empty id and the id of a custom role all give no template. The lookup has no
    // fallback of its own, so choosing a default is up to the caller.
    EXPECT_FALSE(findAgentRoleTemplate(std::nullopt));
    EXPECT_FALSE(findAgentRoleTemplate(QString()));
    EXPECT_FALSE(findAgentRoleTemplate(QString("custom.1234")));
    const auto designer = findAgentRoleTemplate(QString("designer"));
    ASSERT_TRUE(designer);
    ASSERT_TRUE(designer->systemPromptAddition);
    EXPECT_TRUE(designer->systemPromptAddition->startsWith("You are a visual designer."));
    EXPECT_TRUE(designer->systemPromptAddition->endsWith("Keep paths under 200 commands."));
}

TEST(RoleTemplates, JsonWritesOptionalMembersOnlyWhenSet) {
    AgentRoleTemplate bare;
    bare.id = "x";
    bare.displayName = "X";
    bare.description = "d";
    const OrderedJson j = bare.toJson();
    // Empty boundaries and capabilities are left out, but an empty enabledTools is still written.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "displayName", "description", "iconName", "enabledTools"}));
    // Members left out must decode to the same empty values, or this round trip would not compare
    // equal.
    EXPECT_EQ(AgentRoleTemplate::fromJson(toQJson(j).toObject()), bare);

    const auto designer = *findAgentRoleTemplate(QString("designer"));
    const OrderedJson full = designer.toJson();
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{"id", "displayName", "description", "iconName", "enabledTools",
                                                      "systemPromptAddition", "suggestedBoundaries",
                                                      "maxOutputTokens", "requiredCapabilities"}));
    // Capabilities are written as one object that maps a tool to its list of names, not as an
    // array of pairs.
    EXPECT_EQ(toCompactText(full["requiredCapabilities"]), R"({"browser":["read"]})");
    EXPECT_EQ(AgentRoleTemplate::fromJson(toQJson(full).toObject()), designer);
}

TEST(RoleTemplates, DecodingDefaultsAndTolerances) {
    // Holds only the three members decoding cannot do without; the checks below show what the
    // others default to.
    const auto r = AgentRoleTemplate::fromJson(parse(R"({"id":"x","displayName":"X","description":"d"})"));
    EXPECT_EQ(r.iconName, "smart_toy");
    EXPECT_TRUE(r.enabledTools.isEmpty());
    EXPECT_TRUE(r.suggestedBoundaries.isEmpty());
    EXPECT_FALSE(r.maxOutputTokens);
    EXPECT_FALSE(r.systemPromptAddition);
    EXPECT_TRUE(r.requiredCapabilities.isEmpty());

    const auto caps = AgentRoleTemplate::fromJson(parse(
        R"({"id":"x","displayName":"X","description":"d","maxOutputTokens":1500.9,
            "requiredCapabilities":{"gmail":["read","bogus",3,"read"],"drive":"read"}})"));
    // The fraction is cut off, not rounded: 1500.9 gives 1500 and not 1501.
    EXPECT_EQ(caps.maxOutputTokens, 1500);
    // In the gmail list the unknown name and the number are skipped and the repeated "read" counts
    // once. "drive" disappears altogether because its value is text and not a list.
    ASSERT_EQ(caps.requiredCapabilities.size(), 1);
    EXPECT_EQ(caps.requiredCapabilities[0], (RequiredCapability{"gmail", {ToolCapability::read}}));

    const auto kinds = AgentRoleTemplate::fromJson(parse(
        R"({"id":"x","displayName":"X","description":"d","requiredCapabilities":{"gmail":["spend","delete"]}})"));
    // The capabilities keep the order of the input.
    EXPECT_EQ(kinds.requiredCapabilities[0].capabilities,
              (QList<ToolCapability>{ToolCapability::spend, ToolCapability::delete_}));

    // The first text lacks displayName, the second has a number as description, and the third has
    // a number among the tools. A bad tool entry thus rejects the whole template, whereas a bad
    // capability is only skipped.
    for (const char *bad : {R"({"id":"x","description":"d"})", R"({"id":"x","displayName":"X","description":4})",
                            R"({"id":"x","displayName":"X","description":"d","enabledTools":["a",1]})"})
        EXPECT_ANY_THROW(AgentRoleTemplate::fromJson(parse(bad))) << bad;
}

} // namespace agent_role_template_test
