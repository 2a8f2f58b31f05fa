#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class AgentSelfMemoryNotifier;
class AgentListNotifier;
class Container;

// The self-notes screen's state for QML: one agent's notes in their four
// sections, and the actions on them. Follows `agentSelfMemoryProvider` for
// the agent (and its reload after every change or updater run).
class AgentSelfNotesModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    // "<name>’s self-notes", or "Self-notes" for an agent not in the list.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // "" when none
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    // [{bucket (index), title, description, notes: [{id, text, pinned,
    // committed, count, status ("pinned", "committed", "pending"), tooltip}]}]
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
public:
    explicit AgentSelfNotesModel(QObject *parent = nullptr);
    AgentSelfNotesModel(Container &container, QObject *parent = nullptr);
    ~AgentSelfNotesModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString &id);
    QString title() const;
    bool loading() const;
    QString error() const;
    QString headerText() const;
    QVariantList sections() const;

    // An empty or blank text saves nothing; `done` follows once saved.
    Q_INVOKABLE void addNote(int bucket, const QString &text);
    Q_INVOKABLE void editNote(const QString &id, const QString &text);
    Q_INVOKABLE void togglePin(const QString &id);
    Q_INVOKABLE void removeNote(const QString &id);
    // Deletes the record, then shows "All self-notes reset.".
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void agentIdChanged();
    void changed();
    void noteAdded(int bucket);

private:
    void attach(Container &container);
    void bind();

    QPointer<Container> m_container;
    QString m_agentId;
    std::shared_ptr<AgentSelfMemoryNotifier> m_notifier;
    std::shared_ptr<AgentListNotifier> m_agents;
    QMetaObject::Connection m_link;
};

} // namespace corvanell
