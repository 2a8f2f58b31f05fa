/*
 * Checks built-in personas, lookup by id, and the JSON form of an AgentPersona in both directions.
 * The built-in texts are pinned by shape rules, a round trip through compact text and one digest,
 * so an intended edit of a guidance text also needs a new digest here. The decoding tests separate
 * what is forgiven, such as a null list or an unknown gender name, from what throws, such as a
 * required field left out or a value of the wrong type.
 */
#include "features/agent_personas/models/agent_persona.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace agent_persona_test {

using namespace corvanell;

namespace {
// A literal with a syntax error becomes an empty object and does not fail here. In
// MalformedRecordsThrow such a typo would still throw, but for the lack of an id.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Walks the OrderedJson itself, because a QJsonObject sorts its keys and would hide the order the
// encoder wrote.
std::vector<std::string> keysOf(const OrderedJson &j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

QJsonObject roundTrip(const AgentPersona &p) {
    return QJsonDocument::fromJson(toCompactText(p.toJson()).toUtf8()).object();
}
} // namespace

TEST(Personas, TenBuiltInsWithTheirExactVoiceGuidance) {
    QStringList ids, guidances;
    for (const auto &p : builtInPersonas()) {
        SCOPED_TRACE(p.id.toStdString());
        ids << p.id;
        guidances << p.voiceGuidance;
        EXPECT_EQ(p.exampleMessages.size(), 3);
        EXPECT_EQ(p.gender, PersonaGender::unspecified);
        EXPECT_FALSE(p.ttsVoiceName || p.ttsLocale);
        EXPECT_TRUE(p.voiceGuidance.startsWith("You are "));
        EXPECT_TRUE(p.voiceGuidance.endsWith("Your character is HOW you speak; the user's request is WHAT you\n"
                                             "do. Never let voice override usefulness."));
        // The limit is per line and counts UTF-16 units, so a longer sentence has to be wrapped in
        // the text itself.
        for (const auto &line : p.voiceGuidance.split('\n')) EXPECT_LE(line.size(), 66) << line.toStdString();
        // Encoding and decoding gives the same record.
        EXPECT_EQ(AgentPersona::fromJson(roundTrip(p)), p);
    }
    EXPECT_EQ(ids, (QStringList{"concierge.warm", "butler.dry_english", "trainer.intense", "therapist.calm",
                                "mentor.experienced", "comedian.sharp", "drill_sergeant.no_nonsense",
                                "best_friend.supportive", "chief_of_staff.executive", "sage.thoughtful"}));
    // One checksum over every guidance text, so a changed character anywhere shows.
    const auto digest = QCryptographicHash::hash(guidances.join("\n\n").toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(digest, "ce6bbd246c6c3dd75f0d4a948389589442f3671d850f7bdb4ffe8bbf27547bfc");
}

TEST(Personas, FindBuiltInIsExact) {
    ASSERT_TRUE(findBuiltInPersona(QString("concierge.warm")));
    EXPECT_EQ(findBuiltInPersona(QString("concierge.warm"))->displayName, "The Concierge");
    // A different case, a custom id, the id of the picker's "none" line and an empty text all find
    // nothing.
    for (const auto *id : {"Concierge.Warm", "custom.4f9d3c2e-0000-4000-8000-000000000000", "__none__", ""})
        EXPECT_FALSE(findBuiltInPersona(QString(id))) << id;
    EXPECT_FALSE(findBuiltInPersona(std::nullopt));
}

TEST(Personas, JsonKeysAndDefaults) {
    // This is a copy, so the changes to p below do not reach the built-in persona.
    AgentPersona p = *findBuiltInPersona(QString("sage.thoughtful"));
    EXPECT_EQ(keysOf(p.toJson()), (std::vector<std::string>{"id", "displayName", "shortDescription", "voiceGuidance",
                                                             "exampleMessages", "tags", "gender"}));
    // Pitch 1.2 differs from the default 1.0, so its key is now written. It follows ttsLocale
    // although it is set first: the encoder fixes the order.
    p.ttsPitch = 1.2;
    p.ttsLocale = "en-GB";
    EXPECT_EQ(keysOf(p.toJson()), (std::vector<std::string>{"id", "displayName", "shortDescription", "voiceGuidance",
                                                             "exampleMessages", "tags", "gender", "ttsLocale",
                                                             "ttsPitch"}));

    const auto minimal = AgentPersona::fromJson(
        parse(R"({"id":"custom.x","displayName":"X","shortDescription":"s","voiceGuidance":"v",
                  "gender":"Female","ttsRate":1,"exampleMessages":null})"));
    EXPECT_TRUE(minimal.tags.isEmpty());
    EXPECT_TRUE(minimal.exampleMessages.isEmpty());
    EXPECT_EQ(minimal.gender, PersonaGender::unspecified);  // names are case-sensitive
    EXPECT_EQ(minimal.ttsRate, 1.0);
    EXPECT_EQ(minimal.ttsPitch, 1.0);
    EXPECT_TRUE(minimal.isCustom());
    // The exact lowercase name decodes, which shows that "Female" above failed on its capital
    // letter alone.
    EXPECT_EQ(AgentPersona::fromJson(parse(R"({"id":"a","displayName":"A","shortDescription":"s",
                                              "voiceGuidance":"v","gender":"neutral"})"))
                  .gender,
              PersonaGender::neutral);
}

TEST(Personas, MalformedRecordsThrow) {
    // Each record has a single defect. In the third, one number among the example messages rejects
    // the whole record; the bad element is not dropped.
    const char *cases[] = {
        R"({"displayName":"A","shortDescription":"s","voiceGuidance":"v"})",                       // no id
        R"({"id":"a","displayName":"A","shortDescription":"s"})",                                  // no guidance
        R"({"id":"a","displayName":"A","shortDescription":"s","voiceGuidance":"v","exampleMessages":["ok",3]})",
        R"({"id":"a","displayName":"A","shortDescription":"s","voiceGuidance":"v","tags":"solo"})",
        R"({"id":"a","displayName":"A","shortDescription":"s","voiceGuidance":"v","ttsPitch":"high"})",
        R"({"id":"a","displayName":"A","shortDescription":"s","voiceGuidance":"v","ttsVoiceName":7})",
    };
    for (const auto *text : cases) EXPECT_ANY_THROW(AgentPersona::fromJson(parse(text))) << text;
}

} // namespace agent_persona_test
