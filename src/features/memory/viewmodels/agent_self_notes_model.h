#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class AgentSelfMemoryNotifier;
class AgentListNotifier;
class Container;

// One of the four sections of the self-notes screen, with its notes as a
// list model of their own.
struct SelfNotesSection {
    int bucket = 0;
    QString title;
    QString description;
    MapListModel *notes = nullptr;
};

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
    // Until the agent's record is first read; a record read again after a
    // change keeps the rows shown meanwhile.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // "" when none
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    // The four sections, made once: rows {bucket (index), title, description,
    // notes}, each section's notes a list model of its own with rows {id,
    // text, pinned, committed, count, status ("pinned", "committed",
    // "pending"), tooltip} by note id, so a note added, changed or removed
    // signals its own row and the others keep their delegates (an open edit).
    Q_PROPERTY(corvanell::RowListModelBase *sections READ sections CONSTANT)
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
    RowListModel<SelfNotesSection> *sections() { return &m_sections; }
    // The notes of one section (0-3).
    MapListModel *notesIn(int bucket) const { return m_sections.at(bucket).notes; }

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
    void syncNotes();

    QPointer<Container> m_container;
    QString m_agentId;
    std::shared_ptr<AgentSelfMemoryNotifier> m_notifier;
    std::shared_ptr<AgentListNotifier> m_agents;
    QMetaObject::Connection m_link;
    // The agent whose record the rows show ("" before the first read).
    QString m_shownAgent;
    bool m_shown = false;
    RowListModel<SelfNotesSection> m_sections{
        {{"bucket", [](const SelfNotesSection &s) { return s.bucket; }},
         {"title", [](const SelfNotesSection &s) { return s.title; }},
         {"description", [](const SelfNotesSection &s) { return s.description; }},
         {"notes", [](const SelfNotesSection &s) { return QVariant::fromValue<QObject *>(s.notes); }}}};
};

} // namespace corvanell
