#pragma once

#include "core/di/container.h"
#include "core/utils/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace corvanell {

enum class AgentSkillSource { bundled, custom };

// A SKILL.md document that cannot be read; `what()` is the text shown to
// the user.
class SkillMdFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// A markdown skill: procedural guidance an agent follows when a request
// matches its description ("when to use").
struct AgentSkill {
    QString id;
    QString displayName;
    QString description;
    QString body;
    std::optional<QString> category;
    QMap<QString, QString> references;
    AgentSkillSource source = AgentSkillSource::custom;

    // UTF-16 units / 4, rounded up.
    int teaserTokenEstimate() const;
    int bodyTokenEstimate() const;

    // Keys "id", "display_name", "description", "body", then "category" and
    // "references" only when present, then "source".
    OrderedJson toJson() const;
    // Throws std::invalid_argument when a required key is missing or no text.
    static AgentSkill fromJson(const QJsonObject &json);
    // Throws SkillMdFormatError with one of the four texts a user sees.
    static AgentSkill parseSkillMd(const QString &text);

    AgentSkill asCustom() const {
        AgentSkill copy = *this;
        copy.source = AgentSkillSource::custom;
        return copy;
    }
};

// The seven built-in skills, built once.
const QList<AgentSkill> &bundledAgentSkills();

// The merged list: the built-in skills no custom skill replaces (same id),
// in catalogue order, then every custom skill in stored order.
QList<AgentSkill> mergeSkills(const QList<AgentSkill> &bundled, const QList<AgentSkill> &custom);

class CustomAgentSkillRepository;

// The markdown skills in use (built-in merged with the user's custom ones).
// Follows the custom store: every change there re-merges and emits `changed`.
class AgentSkillRegistry : public QObject {
    Q_OBJECT
public:
    explicit AgentSkillRegistry(CustomAgentSkillRepository *custom = nullptr);
    const QList<AgentSkill> &skills() const { return m_skills; }
    std::optional<AgentSkill> byId(const QString &id) const;
    void reload();

Q_SIGNALS:
    void changed();

private:
    CustomAgentSkillRepository *m_custom;
    QList<AgentSkill> m_skills;
};

extern const Provider<AgentSkillRegistry> agentSkillRegistryProvider;

// Relevance of a granted skill to the user's message: a word overlap of the
// skill's description and the message after dropping stop words and words
// under 3 characters; the only stemming drops a final "s" of 4+ characters.
struct AgentSkillRelevance {
    static bool isRelevant(const QString &description, const QString &message);
    static QSet<QString> contentTokens(const QString &text);
    static QString stem(const QString &token);
};

} // namespace corvanell
