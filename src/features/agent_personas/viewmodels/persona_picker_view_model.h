#pragma once

#include "shared/models/row_list_model.h"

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

// The persona of one agent and the picker's lines: "No persona", the ten
// built-in personas in catalogue order, then the user's own; "__none__" is
// no persona.
class PersonaPickerViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY changed)
    Q_PROPERTY(QString agentName READ agentName NOTIFY changed)
    Q_PROPERTY(QString agentPersonaId READ agentPersonaId NOTIFY changed)
    Q_PROPERTY(QString agentPersonaName READ agentPersonaName NOTIFY changed)
    // The picker's lines in order, each a row {kind ("none", "heading",
    // "persona", "empty", "create"), heading, id, displayName,
    // shortDescription, example, custom, selected, tags, genderChip ("Female
    // voice", "Male voice", "Neutral voice" or "")}: the "No persona" card,
    // "Built-in personas" and the built-in cards, "Your custom personas" and
    // the user's cards (or the line saying there are none), the create tile.
    // Matched by kind and id, so a persona made, changed or deleted signals
    // its own line and the cards of the others are kept.
    Q_PROPERTY(corvanell::RowListModelBase *entries READ entries CONSTANT)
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
    MapListModel *entries() { return &m_entries; }
    // The cards of one kind, as the picker shows them (maps).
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
    void syncEntries();
    QPointer<Container> m_container;
    std::shared_ptr<CustomPersonaListNotifier> m_custom;
    std::shared_ptr<AgentListNotifier> m_agents;
    QString m_agentId;
    MapListModel m_entries{mapRoles({"kind", "heading", "id", "displayName", "shortDescription", "example", "custom",
                                     "selected", "tags", "genderChip"}),
                           [](const QVariantMap &row) {
                               return row.value(QStringLiteral("kind")).toString() + u':' +
                                      row.value(QStringLiteral("heading")).toString() + u':' +
                                      row.value(QStringLiteral("id")).toString();
                           }};
};

} // namespace corvanell
