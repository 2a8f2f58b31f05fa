#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentListNotifier;
class Container;
class CustomPersonaListNotifier;

// The persona of one agent and the picker's cards: the ten built-in
// personas in catalogue order, then the user's own; "__none__" is no persona.
class PersonaPickerViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY changed)
    Q_PROPERTY(QString agentName READ agentName NOTIFY changed)
    Q_PROPERTY(QString agentPersonaId READ agentPersonaId NOTIFY changed)
    Q_PROPERTY(QString agentPersonaName READ agentPersonaName NOTIFY changed)
    // Each card: {id, displayName, shortDescription, example, custom, selected,
    // tags, genderChip ("Female voice", "Male voice", "Neutral voice" or "")}.
    Q_PROPERTY(QVariantList builtInPersonas READ builtInPersonas NOTIFY changed)
    Q_PROPERTY(QVariantList customPersonas READ customPersonas NOTIFY changed)
public:
    explicit PersonaPickerViewModel(QObject *parent = nullptr);
    explicit PersonaPickerViewModel(Container &container, QObject *parent = nullptr);
    ~PersonaPickerViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString &id);
    QString agentName() const;
    QString agentPersonaId() const;
    QString agentPersonaName() const;
    QVariantList builtInPersonas() const;
    QVariantList customPersonas() const;

    // Gives the agent this persona ("__none__" for none) when it differs.
    Q_INVOKABLE void choose(const QString &personaId);
    QCoro::Task<> chooseTask(QString personaId);
    Q_INVOKABLE void deletePersona(const QString &personaId);

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    QPointer<Container> m_container;
    std::shared_ptr<CustomPersonaListNotifier> m_custom;
    std::shared_ptr<AgentListNotifier> m_agents;
    QString m_agentId;
};

} // namespace corvanell
