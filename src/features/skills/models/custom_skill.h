#pragma once

#include "core/di/container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace corvanell {

// A step-based custom skill, as the chat engine offers it to an agent.
struct CustomSkill {
    QString id;
    QString name;
    QString description;
};

// The user's step-based skills; no value while they load. Empty until the
// skills feature fills it.
class CustomSkillList : public QObject {
    Q_OBJECT
public:
    const std::optional<QList<CustomSkill>> &skills() const { return m_skills; }
    void setSkills(std::optional<QList<CustomSkill>> skills) {
        m_skills = std::move(skills);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<QList<CustomSkill>> m_skills = QList<CustomSkill>{};
};

inline const Provider<CustomSkillList> customSkillListProvider{
    "customSkillList", perUser, [](Ref &) { return std::make_unique<CustomSkillList>(); }};

} // namespace corvanell
