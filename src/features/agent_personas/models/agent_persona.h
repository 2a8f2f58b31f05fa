#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace corvanell {

enum class PersonaGender { unspecified, female, male, neutral };

inline constexpr std::array<EnumName<PersonaGender>, 4> personaGenderNames{{
    {PersonaGender::unspecified, u"unspecified"},
    {PersonaGender::female, u"female"},
    {PersonaGender::male, u"male"},
    {PersonaGender::neutral, u"neutral"},
}};

inline const QString kNoPersonaId = QStringLiteral("__none__");
inline const QString kCustomPersonaIdPrefix = QStringLiteral("custom.");

// A stable voice and character for an agent: the guidance that becomes a
// section of its system prompt, a few sample replies for the picker, and the
// optional speech settings used when replies are read aloud. Built-in and
// custom personas share this one immutable value.
struct AgentPersona {
    QString id;  // "<character>.<flavour>" for built-ins, "custom.<uuid>" for the user's own
    QString displayName;
    QString shortDescription;
    QString voiceGuidance;
    QStringList exampleMessages;
    QStringList tags;
    PersonaGender gender = PersonaGender::unspecified;
    std::optional<QString> ttsVoiceName;
    std::optional<QString> ttsLocale;
    double ttsPitch = 1.0;
    double ttsRate = 0.5;

    // Keys in field order; the speech fields only when set or not default.
    OrderedJson toJson() const;
    // Throws when a required text is missing, a list holds a non-text element
    // or a speech field has the wrong type. An unknown gender reads as unspecified.
    static AgentPersona fromJson(const QJsonObject &json);

    bool isCustom() const { return id.startsWith(kCustomPersonaIdPrefix); }
    bool operator==(const AgentPersona &) const = default;
};

// The ten personas built into the program, in picker order.
const QList<AgentPersona> &builtInPersonas();

// The built-in persona with exactly this id; nothing for no id, "__none__" or
// any other text.
std::optional<AgentPersona> findBuiltInPersona(const std::optional<QString> &id);

} // namespace corvanell
