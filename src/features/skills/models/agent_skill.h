#pragma once

#include "core/di/container.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvanell {

// A markdown skill: guidance an agent follows when a request matches it.
struct AgentSkill {
    QString id;
    QString displayName;
    QString description;
    QString body;
};

// The markdown skills in use: built-in ones no custom skill overrides, then
// the custom ones. Starts empty; the skills feature fills it.
class AgentSkillRegistry : public QObject {
    Q_OBJECT
public:
    const QList<AgentSkill> &skills() const { return m_skills; }
    void setSkills(QList<AgentSkill> skills) {
        m_skills = std::move(skills);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QList<AgentSkill> m_skills;
};

inline const Provider<AgentSkillRegistry> agentSkillRegistryProvider{
    "agentSkillRegistry", perUser, [](Ref &) { return std::make_unique<AgentSkillRegistry>(); }};

// The markdown skill ids granted to one agent, in grant order.
class AgentSkillGrants : public QObject {
    Q_OBJECT
public:
    const QStringList &skillIds() const { return m_ids; }
    void setSkillIds(QStringList ids) {
        m_ids = std::move(ids);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QStringList m_ids;
};

inline const Family<AgentSkillGrants, QString> agentSkillGrantsProvider{
    "agentSkillGrants", perUser, [](Ref &, const QString &) { return std::make_unique<AgentSkillGrants>(); }};

// The content words of a text, as skill relevance compares them: lower case,
// split at anything but a-z and 0-9, pieces of 3+ characters that are not
// stop words, then a trailing "'s" or (4+ characters) "s" dropped.
QSet<QString> agentSkillContentTokens(const QString &text);

} // namespace corvanell
