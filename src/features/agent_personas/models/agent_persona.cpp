/*
 * Converts a persona to and from its stored JSON record and looks up built-in personas by id.
 * Writing leaves out speech settings that are unset or at their default, and reading puts those
 * defaults back, so the two directions must be changed together. The lookup searches only the
 * built-in list and hands out a copy, so a custom persona is not found through it.
 */
#include "features/agent_personas/models/agent_persona.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

// The order of the assignments is the order of the keys in the written text, because OrderedJson
// keeps insertion order. Moving a line changes the stored form even though the data is the same.
OrderedJson AgentPersona::toJson() const {
    OrderedJson j = OrderedJson::object();
    // toStdString converts to UTF-8, the encoding the JSON library expects in its strings, so
    // accents and dashes survive.
    j["id"] = id.toStdString();
    j["displayName"] = displayName.toStdString();
    j["shortDescription"] = shortDescription.toStdString();
    j["voiceGuidance"] = voiceGuidance.toStdString();
    j["exampleMessages"] = textArray(exampleMessages);
    j["tags"] = textArray(tags);
    // Gender is written even when unspecified, unlike the speech fields below, and as a name from
    // the table rather than a number, so reordering the enum leaves stored records readable.
    j["gender"] = enumName(personaGenderNames, gender).toStdString();
    // An unset voice leaves the key out instead of writing null. An empty but set text is still
    // written, so the two states stay distinct in the record.
    if (ttsVoiceName) j["ttsVoiceName"] = ttsVoiceName->toStdString();
    if (ttsLocale) j["ttsLocale"] = ttsLocale->toStdString();
    // The default is stated in three places that must agree: the member initializer, this
    // comparison and the fallback in fromJson. A pitch of 1.0 writes no key and comes back as 1.0
    // from the fallback; a pitch of 1.2 is written and read as it is.
    if (ttsPitch != 1.0) j["ttsPitch"] = ttsPitch;
    // Same rule with 0.5 as the default. If only the fallback in fromJson became 0.6, each record
    // saved at 0.5 would read back as 0.6, since its key was never written.
    if (ttsRate != 0.5) j["ttsRate"] = ttsRate;
    return j;
}

// Fills a default persona field by field from the record. A required text that is missing throws,
// so the caller gets either a complete persona or an exception, never a half-filled one.
AgentPersona AgentPersona::fromJson(const QJsonObject &json) {
    AgentPersona p;
    p.id = requiredText(json, QStringLiteral("id"));
    p.displayName = requiredText(json, QStringLiteral("displayName"));
    p.shortDescription = requiredText(json, QStringLiteral("shortDescription"));
    p.voiceGuidance = requiredText(json, QStringLiteral("voiceGuidance"));
    p.exampleMessages = textListOr(json, QStringLiteral("exampleMessages"));
    p.tags = textListOr(json, QStringLiteral("tags"));
    // The lookup goes through the same name table that toJson writes with, so a new gender needs
    // its entry there; without one its name would read back as unspecified.
    p.gender = enumFromName(personaGenderNames, json.value(QStringLiteral("gender")), PersonaGender::unspecified);
    p.ttsVoiceName = optionalText(json, QStringLiteral("ttsVoiceName"));
    p.ttsLocale = optionalText(json, QStringLiteral("ttsLocale"));
    // This fallback is the counterpart of the test in toJson that skips a pitch of 1.0. It covers
    // an absent value, while a value of the wrong type throws.
    p.ttsPitch = optionalDouble(json, QStringLiteral("ttsPitch")).value_or(1.0);
    p.ttsRate = optionalDouble(json, QStringLiteral("ttsRate")).value_or(0.5);
    return p;
}

// Compares ids exactly, case included: "concierge.warm" is found, "Concierge.warm" is not. The
// result is a copy, so changing it does not touch the shared list.
std::optional<AgentPersona> findBuiltInPersona(const std::optional<QString> &id) {
    // The test for an absent id has to come first, because reading *id from an empty optional is
    // undefined. The "__none__" marker is turned away before the search, so no persona could be
    // reached under that id.
    if (!id || *id == kNoPersonaId) return std::nullopt;
    // A plain scan is enough for so short a list. The first match wins, so a second persona with
    // the same id could never be returned.
    for (const auto &p : builtInPersonas())
        if (p.id == *id) return p;
    // Custom ids such as "custom.1" end up here too, as does an id whose built-in persona was
    // renamed or removed, so callers need an answer for an id that is present but unknown.
    return std::nullopt;
}

} // namespace corvanell
