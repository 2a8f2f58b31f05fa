#pragma once

#include "features/skills/models/agent_skill.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <variant>

namespace corvanell {

class Container;

// The skill a form describes, or the first failed check's text.
std::variant<AgentSkill, QString> customSkillFromForm(const QString &id, const QString &description,
                                                      const QString &body, const QString &category);
// The skill a pasted SKILL.md describes (its `name` the id, under the form's
// id rule), or the failure's text.
std::variant<AgentSkill, QString> customSkillFromPaste(const QString &text);

// The custom markdown skill editor: a form of four fields or a pasted
// SKILL.md; saving stores through the mirroring store and emits `saved`. An
// id already used by a custom skill other than the one being edited is refused.
class CustomSkillEditorModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool pasteMode MEMBER m_pasteMode NOTIFY changed)
    Q_PROPERTY(QString skillId MEMBER m_id NOTIFY changed)
    Q_PROPERTY(QString description MEMBER m_description NOTIFY changed)
    Q_PROPERTY(QString body MEMBER m_body NOTIFY changed)
    Q_PROPERTY(QString category MEMBER m_category NOTIFY changed)
    Q_PROPERTY(QString pasted MEMBER m_pasted NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    explicit CustomSkillEditorModel(QObject *parent = nullptr);
    explicit CustomSkillEditorModel(Container &container, QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    bool editing() const { return m_editing; }
    QString error() const { return m_error; }
    bool saving() const { return m_saving; }

    // Empty: a new skill; otherwise the custom skill of that id.
    Q_INVOKABLE void load(const QString &skillId);
    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();

Q_SIGNALS:
    void changed();
    void saved();

private:
    QPointer<Container> m_container;
    bool m_editing = false;
    bool m_pasteMode = false;
    QString m_id, m_description, m_body, m_category, m_pasted, m_error;
    QString m_editedId;  // the stored skill being edited; empty for a new one
    bool m_saving = false;
};

} // namespace corvanell
