#pragma once

#include "features/skills/models/custom_skill.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class CustomSkillListNotifier;

// The card summary of one step ("When: manual", "If: …", "Do: …",
// "Send to: chat", "2 branches").
QString skillStepSummary(const SkillStep &step);

// The skill builder: one custom skill's name, description and steps, edited
// through the list state (saved at once), and a run by hand.
class SkillBuilderModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString skillId READ skillId WRITE setSkillId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Roles: id, kind, name, summary.
    Q_PROPERTY(corvanell::RowListModelBase *steps READ steps CONSTANT)
public:
    explicit SkillBuilderModel(QObject *parent = nullptr);
    explicit SkillBuilderModel(Container &container, QObject *parent = nullptr);
    ~SkillBuilderModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString skillId() const { return m_skillId; }
    void setSkillId(const QString &id);
    bool found() const { return m_skill.has_value(); }
    QString name() const { return m_skill ? m_skill->name : QString(); }
    QString description() const { return m_skill ? m_skill->description : QString(); }
    bool running() const { return m_running; }
    RowListModelBase *steps() { return &m_steps; }

    Q_INVOKABLE void setName(const QString &text);
    Q_INVOKABLE void setDescription(const QString &text);
    // "trigger", "condition", "action" or "output".
    Q_INVOKABLE void addStep(const QString &type);
    Q_INVOKABLE void removeStep(const QString &stepId);
    // The reorderable list's indexes (the new index counts positions before the move).
    Q_INVOKABLE void moveStep(int oldIndex, int newIndex);
    // kind, name, triggerKind, expression, actionId, channel, template.
    Q_INVOKABLE QVariantMap stepDetail(const QString &stepId) const;
    // The editor's save: a blank name keeps the old one; texts stored as typed.
    // `fields`: triggerKind, expression, actionId, channel, template.
    Q_INVOKABLE void saveStep(const QString &stepId, const QString &name, const QVariantMap &fields);
    Q_INVOKABLE void deleteSkill();
    // Emits runFinished("Skill completed" or "Skill failed", text).
    Q_INVOKABLE void run();

    QCoro::Task<> addStepTask(QString type);
    QCoro::Task<> saveStepTask(QString stepId, QString name, QVariantMap fields);
    QCoro::Task<> deleteSkillTask();
    QCoro::Task<> runTask();

Q_SIGNALS:
    void changed();
    void runningChanged();
    void stepSaved();
    void stepAdded();
    void runFinished(const QString &title, const QString &text);

private:
    void attach(Container &container);
    void bind();
    void sync();

    QPointer<Container> m_container;
    std::shared_ptr<CustomSkillListNotifier> m_list;
    QMetaObject::Connection m_link;
    QString m_skillId;
    std::optional<CustomSkill> m_skill;
    bool m_running = false;
    MapListModel m_steps;
};

} // namespace corvanell
