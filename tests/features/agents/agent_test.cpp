/*
 * Pins down how an agent record is read from JSON, written back and copied. A test starts from a
 * short JSON text through parse or from the filled record of fullAgent, and the round trips send
 * it through toJson, toQJson and fromJson and compare the result with the start. Key order counts
 * as part of the written form, so keysOf turns an object into a list that is compared whole.
 * Reading forgives unknown status, tone and proactivity names but throws on wrongly typed plain
 * fields, and one table covers each side. The tests share no state.
 */
#include "features/agents/models/agent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace agent_test {

using namespace corvanell;

namespace {

// Text that is not valid JSON gives an empty object here instead of a failure, so a slip in a
// literal shows up later as a record without id and name.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Keeps the order in which the object iterates, so comparing the result with a list catches a
// missing key, an extra key and a moved key alike.
std::vector<std::string> keysOf(const OrderedJson &j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// Fills the optional fields too and picks values that differ from the defaults, so a field dropped
// while writing, reading or copying makes the comparison with the original fail. A field added to
// Agent needs a value here to get the same cover.
Agent fullAgent() {
    // The stamp ends in 123 ms, so cutting it down to whole seconds would be noticed.
    Agent a("a1", "Ada", QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
    a.title = "Chief";
    a.role = "Helper";
    a.description = "d";
    a.personality = {AgentTone::custom, QString("dry"), false, AgentProactivity::fullyAutonomous};
    a.status = AgentStatus::paused;
    a.connectedIntegrations = {"gmail"};
    a.boundaries = {"Be kind"};
    a.reportsTo = "boss";
    a.onboardingComplete = true;
    a.modelId = "gpt-4.1";
    a.enabledTools = {"calculator"};
    a.disabledTools = {"web_search"};
    a.permissions = {true, true, true, false, {"send_mass_email"}};
    a.costLimitUsd = 25.5;
    a.dailyCostLimitUsd = 2;
    a.teamId = "t1";
    a.containerId = "g1";
    a.delegationRules = {{"b2", {"research"}, true}};
    a.colorSeed = 42;
    a.avatarBytes = "iVBOR";
    a.installedSkills = {"s1"};
    a.creatorId = "user-demo-owner";
    a.workspaceId = "ws-demo";
    a.sourceTemplateId = "tpl-chief";
    a.roleTemplateId = "researcher";
    a.personaId = "__none__";
    a.ttsVoiceName = "v";
    a.ttsLocale = "en-GB";
    a.ttsPitch = 1.25;
    a.ttsRate = 0.75;
    a.canvasX = 10.5;
    a.canvasY = -3;
    // Larger than 32 bits can hold, so a narrower integer on the way through JSON would change it.
    a.canvasZ = 1'700'000'000'999;
    return a;
}

} // namespace

TEST(AgentRecord, IdAndNameAloneReadWithEveryDefault) {
    // Taken before the read because a record without createdAt gets the current time. The test
    // can't know the exact value, so it brackets it between this moment and a second reading of
    // the clock.
    const QDateTime before = QDateTime::currentDateTime();
    const Agent a = Agent::fromJson(parse(R"({"id":"a1","name":"Ada"})"));
    EXPECT_EQ(a.role, "");
    EXPECT_EQ(a.description, "");
    EXPECT_EQ(a.personality, AgentPersonality{});
    EXPECT_EQ(a.personality.tone, AgentTone::casual);
    EXPECT_TRUE(a.personality.useEmoji);
    EXPECT_EQ(a.personality.proactivity, AgentProactivity::suggestThings);
    EXPECT_EQ(a.status, AgentStatus::idle);
    EXPECT_EQ(a.modelId, "claude-sonnet-4-6");
    EXPECT_EQ(a.enabledTools, defaultAgentTools());
    // First and last entry are checked by name as well, since comparing with defaultAgentTools
    // alone would still pass if that list itself changed.
    EXPECT_EQ(a.enabledTools.front(), "calculator");
    EXPECT_EQ(a.enabledTools.back(), "browser_screenshot");
    EXPECT_TRUE(a.permissions.canDelegate);
    EXPECT_FALSE(a.permissions.canSendMessages || a.permissions.canModifyFiles || a.permissions.canSpendMoney);
    EXPECT_EQ(a.colorSeed, 0);
    EXPECT_FALSE(a.onboardingComplete);
    EXPECT_GE(a.createdAt, before);
    EXPECT_LE(a.createdAt, QDateTime::currentDateTime());
    // Each operand is an optional tested for presence, not for its value: a canvasZ of 0 that was
    // set would fail here too.
    EXPECT_FALSE(a.title || a.reportsTo || a.costLimitUsd || a.teamId || a.personaId || a.canvasZ);

    // Written back: the always-written keys in order, optional ones as null.
    const OrderedJson j = a.toJson();
    // 23 keys, against 36 for the full record. The 13 left out when unset are title,
    // disabledTools, dailyCostLimitUsd, containerId, avatarBytes, personaId, the four tts fields
    // and the three canvas fields.
    const std::vector<std::string> expected{
        "id",          "name",           "role",       "description",     "personality",
        "status",      "connectedIntegrations",        "boundaries",      "reportsTo",
        "onboardingComplete",            "createdAt",  "modelId",         "enabledTools",
        "permissions", "costLimitUsd",   "teamId",     "delegationRules", "colorSeed",
        "installedSkills",               "creatorId",  "workspaceId",     "sourceTemplateId",
        "roleTemplateId"};
    EXPECT_EQ(keysOf(j), expected);
    // These stay in the output as null when unset, unlike title or personaId, whose keys
    // disappear.
    for (const char *key : {"reportsTo", "costLimitUsd", "teamId", "creatorId", "workspaceId", "sourceTemplateId",
                            "roleTemplateId"})
        EXPECT_TRUE(j[key].is_null()) << key;
    EXPECT_TRUE(j["createdAt"].is_number_integer());
    EXPECT_EQ(keysOf(j["personality"]),
              (std::vector<std::string>{"tone", "customToneDescription", "useEmoji", "proactivity"}));
    EXPECT_TRUE(j["personality"]["customToneDescription"].is_null());
    EXPECT_EQ(keysOf(j["permissions"]), (std::vector<std::string>{"canSendMessages", "canModifyFiles",
                                                                   "canSpendMoney", "canDelegate",
                                                                   "requireApprovalFor"}));
}

TEST(AgentRecord, EveryFieldWrittenInOrderAndReadBack) {
    const Agent a = fullAgent();
    const OrderedJson j = a.toJson();
    const std::vector<std::string> expected{
        "id",          "name",          "title",          "role",         "description",  "personality",
        "status",      "connectedIntegrations",           "boundaries",   "reportsTo",    "onboardingComplete",
        "createdAt",   "modelId",       "enabledTools",   "disabledTools", "permissions", "costLimitUsd",
        "dailyCostLimitUsd",            "teamId",         "containerId",  "delegationRules", "colorSeed",
        "avatarBytes", "installedSkills", "creatorId",    "workspaceId",  "sourceTemplateId", "roleTemplateId",
        "personaId",   "ttsVoiceName",  "ttsLocale",      "ttsPitch",     "ttsRate",      "canvasX",
        "canvasY",     "canvasZ"};
    EXPECT_EQ(keysOf(j), expected);
    EXPECT_EQ(keysOf(j["delegationRules"][0]),
              (std::vector<std::string>{"targetAgentId", "forTaskTypes", "requiresApproval"}));
    EXPECT_EQ(j["status"], "paused");
    EXPECT_EQ(j["personality"]["tone"], "custom");
    EXPECT_EQ(j["createdAt"], 1'700'000'000'123LL);

    // Reading takes Qt's JSON object while writing gives an ordered one, so the record passes
    // through toQJson in between. The millisecond stamps are far below 2^53 and would survive even
    // as doubles.
    const Agent back = Agent::fromJson(toQJson(j).toObject());
    EXPECT_EQ(back, a);
}

TEST(AgentRecord, CreatedAtKeepsWholeMillisecondsOnly) {
    Agent a = fullAgent();
    // One and a half seconds before 1970: negative and not a whole second, so both the sign and
    // the millisecond part have to survive.
    a.createdAt = QDateTime::fromMSecsSinceEpoch(-1'500);  // before the epoch
    EXPECT_EQ(a.toJson()["createdAt"], -1'500);
    EXPECT_EQ(Agent::fromJson(toQJson(a.toJson()).toObject()), a);
    // ISO-8601 text is read as well.
    const Agent iso = Agent::fromJson(parse(R"({"id":"a","name":"n","createdAt":"2024-01-02T03:04:05Z"})"));
    // Compared in UTC, so the outcome doesn't depend on the time zone of the machine.
    EXPECT_EQ(iso.createdAt.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

// Values that can't be understood are replaced by the default while the rest of the record is
// still read. This holds for the enum names and for whole nested objects of the wrong shape; a
// wrongly typed plain field throws instead, as MalformedRecordsThrow shows.
TEST(AgentRecord, UnknownOrMistypedNamesAndNestedValuesFallBack) {
    struct Case {
        const char *name;
        const char *json;
        std::function<void(const Agent &)> check;
    };
    const Case cases[] = {
        {"unknown status", R"({"id":"a","name":"n","status":"sleeping"})",
         [](const Agent &a) { EXPECT_EQ(a.status, AgentStatus::idle); }},
        {"numeric status", R"({"id":"a","name":"n","status":2})",
         [](const Agent &a) { EXPECT_EQ(a.status, AgentStatus::idle); }},
        {"numeric tone", R"({"id":"a","name":"n","personality":{"tone":3,"useEmoji":false}})",
         [](const Agent &a) {
             EXPECT_EQ(a.personality.tone, AgentTone::casual);
             // Emoji default to on, so false proves that the rest of personality was still read
             // after the bad tone.
             EXPECT_FALSE(a.personality.useEmoji);
         }},
        {"unknown proactivity", R"({"id":"a","name":"n","personality":{"proactivity":"always"}})",
         [](const Agent &a) { EXPECT_EQ(a.personality.proactivity, AgentProactivity::suggestThings); }},
        {"every known name", R"({"id":"a","name":"n","status":"error",
             "personality":{"tone":"warm","proactivity":"onlyWhenAsked"}})",
         [](const Agent &a) {
             EXPECT_EQ(a.status, AgentStatus::error);
             EXPECT_EQ(a.personality.tone, AgentTone::warm);
             EXPECT_EQ(a.personality.proactivity, AgentProactivity::onlyWhenAsked);
         }},
        {"personality as text", R"({"id":"a","name":"n","personality":"cheerful"})",
         [](const Agent &a) { EXPECT_EQ(a.personality, AgentPersonality{}); }},
        {"permissions as a list", R"({"id":"a","name":"n","permissions":[true]})",
         [](const Agent &a) { EXPECT_EQ(a.permissions, AgentPermissions{}); }},
        {"rule list with stray entries", R"({"id":"a","name":"n","delegationRules":[{"targetAgentId":"b"},3,"x"]})",
         [](const Agent &a) {
             // Stops this check on a wrong size, because the next line indexes the list. The
             // number and the text are skipped, leaving one rule of three entries.
             ASSERT_EQ(a.delegationRules.size(), 1);
             // A rule needs just its target: the task types default to empty and approval to
             // false.
             EXPECT_EQ(a.delegationRules[0], (DelegationRule{"b", {}, false}));
         }},
        {"empty tool list stays empty", R"({"id":"a","name":"n","enabledTools":[]})",
         [](const Agent &a) { EXPECT_TRUE(a.enabledTools.isEmpty()); }},
        {"null tool list gives the defaults", R"({"id":"a","name":"n","enabledTools":null})",
         [](const Agent &a) { EXPECT_EQ(a.enabledTools, defaultAgentTools()); }},
        {"whole number cap and fractional stamp", R"({"id":"a","name":"n","costLimitUsd":25,"canvasZ":12.9})",
         [](const Agent &a) {
             EXPECT_EQ(a.costLimitUsd, 25.0);
             // The fraction is cut off, not rounded: 12.9 gives 12, not 13.
             EXPECT_EQ(a.canvasZ, 12);
         }},
    };
    for (const auto &c : cases) {
        // The expectations sit inside lambdas, so without this a failure would name a line but not
        // the row it came from.
        SCOPED_TRACE(c.name);
        c.check(Agent::fromJson(parse(c.json)));
    }
}

TEST(AgentRecord, MalformedRecordsThrow) {
    const char *cases[] = {
        R"({"id":"a"})",                                         // no name
        R"({"id":5,"name":"n"})",                                // id not text
        R"({"id":"a","name":"n","colorSeed":1.5})",              // fractional integer
        R"({"id":"a","name":"n","role":3})",                     // number for text
        R"({"id":"a","name":"n","onboardingComplete":"yes"})",   // text for boolean
        R"({"id":"a","name":"n","boundaries":["ok",1]})",        // non-text list element
        R"({"id":"a","name":"n","delegationRules":[{"forTaskTypes":[]}]})",  // rule without target
        R"({"id":"a","name":"n","costLimitUsd":"25"})",          // text for a number
        R"({"id":"a","name":"n","permissions":{"canDelegate":1}})",
    };
    // Accepts an exception of any type. Since parse turns broken JSON into an empty object, which
    // lacks a name and throws as well, a new row must be valid JSON to test what its remark says.
    for (const char *json : cases) EXPECT_ANY_THROW(Agent::fromJson(parse(json))) << json;
}

TEST(AgentRecord, CopyWithReplacesClearsAndKeepsTheFixedFields) {
    const Agent a = fullAgent();
    // With nothing set in the argument every field carries over, so an unset entry means keep and
    // not clear.
    const Agent same = a.copyWith({});
    EXPECT_EQ(same, a);

    // Designated initialisers must follow the order in which the members are declared, so new
    // entries can't be put just anywhere. teamId is given both a value and its clear flag here to
    // settle which one counts.
    const Agent b = a.copyWith({.name = "Bea", .teamId = "t2", .clearTeamId = true, .clearTtsOverride = true});
    EXPECT_EQ(b.name, "Bea");
    EXPECT_FALSE(b.teamId);  // the clear flag wins
    // One flag drops all four voice fields together.
    EXPECT_FALSE(b.ttsVoiceName || b.ttsLocale || b.ttsPitch || b.ttsRate);
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.title, a.title);
    EXPECT_EQ(b.personality, a.personality);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.createdAt, a.createdAt);
    EXPECT_EQ(b.creatorId, a.creatorId);

    // The cost limit goes from 25.5 to 5 while the daily limit is cleared, which shows that the
    // two caps are handled separately.
    const Agent c = a.copyWith({.costLimitUsd = 5, .clearAvatar = true, .clearContainerId = true,
                                .clearDailyCostLimit = true, .clearReportsTo = true, .clearRoleTemplate = true});
    EXPECT_EQ(c.costLimitUsd, 5.0);
    EXPECT_FALSE(c.avatarBytes || c.containerId || c.dailyCostLimitUsd || c.reportsTo || c.roleTemplateId);
    EXPECT_EQ(a.copyWith({.clearCostLimit = true}).costLimitUsd, std::nullopt);

    // The arguments are positional: the first is canSendMessages and the fourth canDelegate. An
    // empty optional keeps the old value, and so does the approval list, which isn't passed at
    // all.
    const AgentPermissions p = a.permissions.copyWith(false, std::nullopt, std::nullopt, true);
    EXPECT_FALSE(p.canSendMessages);
    EXPECT_TRUE(p.canModifyFiles);
    EXPECT_TRUE(p.canDelegate);
    EXPECT_EQ(p.requireApprovalFor, QStringList{"send_mass_email"});
}

TEST(AgentRecord, LabelModelAndColourSeed) {
    Agent a("a", "n", QDateTime::currentDateTime());
    a.role = "  Researcher ";
    a.title = "   ";
    // A title of blanks only counts as no title, so the role is used, with its outer spaces
    // trimmed.
    EXPECT_EQ(a.displayLabel(), "Researcher");
    a.title = " Head of research ";
    EXPECT_EQ(a.displayLabel(), "Head of research");
    EXPECT_EQ(a.model().id, "claude-sonnet-4-6");

    EXPECT_EQ(colorSeedFromName(""), 0);
    // Matches multiplying by 31 and adding each character code: 97, then 97 * 31 + 98 = 3105, then
    // 3105 * 31 + 99 = 96354.
    EXPECT_EQ(colorSeedFromName("abc"), 96354);
    // Long names wrap in 31 bits instead of overflowing.
    const qint64 seed = colorSeedFromName(QString(200, QChar(u'é')));
    EXPECT_GE(seed, 0);
    EXPECT_LT(seed, qint64(1) << 31);
}

} // namespace agent_test
