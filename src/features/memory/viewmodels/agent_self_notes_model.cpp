/*
 * Turns one agent's self-notes record into a list model per section for QML and passes the user's
 * edits on to the agent's notifier. bind() takes hold of that notifier and of the agent list, and
 * runs again when the agent id changes or one of the two provider entries is invalidated. The
 * notifier's state changes go through syncNotes(), which fills the rows. Edits run detached and
 * never touch the rows themselves: new rows follow from the reload that a stored edit causes.
 * Without a container or an agent id there is no notifier, and the note actions do nothing.
 */
#include "features/memory/viewmodels/agent_self_notes_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "core/navigation/smart_back.h"
#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/memory/viewmodels/agent_self_memory_notifier.h"

#include <QQmlEngine>

namespace corvanell {

namespace {

QString descriptionOf(SelfNoteBucket bucket) {
    switch (bucket) {
    case SelfNoteBucket::voiceNotes: return QStringLiteral("How the agent has learned to talk to you.");
    case SelfNoteBucket::learnedPreferences: return QStringLiteral("Defaults the agent picked up from past requests.");
    case SelfNoteBucket::recentLessons: return QStringLiteral("Things that went wrong recently — avoid next time.");
    case SelfNoteBucket::roleDrift: break;
    }
    return QStringLiteral("Places the agent expanded beyond its role template.");
}

// Two kinds of absence end as nullptr: no value loaded, and a loaded optional that is empty
// because the agent has no record. The pointer leads into the notifier's own state, so it must be
// used before that state can change.
const AgentSelfMemory *recordOf(const AgentSelfMemoryNotifier *notifier) {
    if (!notifier) return nullptr;
    const auto *value = notifier->state().value();
    return value && *value ? &**value : nullptr;
}

} // namespace

AgentSelfNotesModel::AgentSelfNotesModel(QObject *parent) : QObject(parent) {
    QList<SelfNotesSection> sections;
    // Sections are appended in the order of allSelfNoteBuckets, while syncNotes() finds them with
    // at(int(bucket)). That order must therefore match the enum values, or notes would land in the
    // wrong section.
    for (const auto bucket : allSelfNoteBuckets)
        sections.append({int(bucket), selfNoteBucketScreenTitle(bucket), descriptionOf(bucket),
                         new MapListModel(mapRoles({"id", "text", "pinned", "committed", "count", "status", "tooltip"}),
                                          mapKey(QStringLiteral("id")), this)});
    m_sections.reset(std::move(sections));
}

AgentSelfNotesModel::AgentSelfNotesModel(Container &container, QObject *parent) : AgentSelfNotesModel(parent) {
    attach(container);
}

AgentSelfNotesModel::~AgentSelfNotesModel() = default;

void AgentSelfNotesModel::classBegin() {
    // QML calls this before it sets any property, so the container is in place when agentId
    // arrives. An instance built with a container is attached already, and a second attach would
    // connect the invalidation signal twice.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void AgentSelfNotesModel::attach(Container &container) {
    m_container = &container;
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &arg) {
        // Notes count only for the shown agent, the agent list for any argument. m_agentId is read
        // when the signal comes, so this one connection also serves agents set later.
        if ((provider == &agentSelfMemoryProvider && arg == m_agentId) || provider == &agentListProvider) bind();
    });
    bind();
}

void AgentSelfNotesModel::setAgentId(const QString &id) {
    if (id == m_agentId) return;
    m_agentId = id;
    Q_EMIT agentIdChanged();
    bind();
}

void AgentSelfNotesModel::bind() {
    // Dropping the hold does not end the old notifier if an edit in flight still owns it. Without
    // the explicit disconnect its later state changes would still reach this model.
    disconnect(m_link);
    if (m_agents) disconnect(m_agents.get(), nullptr, this, nullptr);
    m_notifier.reset();
    m_agents.reset();
    if (m_container && !m_agentId.isEmpty()) {
        m_notifier = m_container->hold(agentSelfMemoryProvider, m_agentId);
        m_link = connect(m_notifier.get(), &AsyncNotifierBase::stateChanged, this, [this] {
            syncNotes();
            Q_EMIT changed();
        });
        m_agents = m_container->hold(agentListProvider);
        connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &AgentSelfNotesModel::changed);
    }
    // Needed on both paths: with no notifier it clears the rows of a previous agent, and with one
    // that is already loaded it shows the notes without waiting for a signal.
    syncNotes();
    Q_EMIT changed();
}

QString AgentSelfNotesModel::title() const {
    if (m_agents)
        if (const auto *agents = m_agents->state().value())
            for (const auto &a : *agents)
                if (a.id == m_agentId) return a.name + QStringLiteral("’s self-notes");
    return QStringLiteral("Self-notes");
}

bool AgentSelfNotesModel::loading() const {
    // Also true while no agent id is set, as there is no notifier to ask then.
    return !m_shown && (!m_notifier || m_notifier->state().isLoading());
}

QString AgentSelfNotesModel::error() const {
    return m_notifier && m_notifier->state().hasError() ? QStringLiteral("Error: ") + m_notifier->state().error()
                                                        : QString();
}

QString AgentSelfNotesModel::headerText() const {
    const AgentSelfMemory *record = recordOf(m_notifier.get());
    if (record && !record->notes.isEmpty())
        return QStringLiteral("Notes the agent has accumulated about its own working style. Auto-updated after every "
                              "conversation; pinned notes are protected from compression.");
    return QStringLiteral("No notes yet. The agent will start accumulating self-knowledge after a few real "
                          "conversations — or you can add one manually below.");
}

// Every change drops the agent's entry and reads the record afresh: the rows
// stay until it arrives, and then only what differs is signalled. Another
// agent's rows go at once.
void AgentSelfNotesModel::syncNotes() {
    if (m_shownAgent != m_agentId) {
        m_shownAgent = m_agentId;
        m_shown = false;
        for (const SelfNotesSection &s : m_sections.rows()) s.notes->reset({});
    }
    // A failed load is not a loading one, so it passes this line and counts as shown. The rows
    // then come from whatever value the state still has, and with none the sections are emptied.
    if (!m_notifier || m_notifier->state().isLoading()) return;
    m_shown = true;
    const AgentSelfMemory *record = recordOf(m_notifier.get());
    for (const auto bucket : allSelfNoteBuckets) {
        QList<QVariantMap> notes;
        if (record) {
            for (const SelfNote &n : record->notesIn(bucket)) {
                QString status;
                QString tooltip;
                // The pin is tested first and hides the count: a pinned note with 3 observations
                // reads "pinned", an unpinned one with the same count "committed". The committed
                // role below is filled independently of this choice.
                if (n.pinned) {
                    status = QStringLiteral("pinned");
                    tooltip = QStringLiteral("Pinned — never compressed");
                } else if (n.isCommitted()) {
                    status = QStringLiteral("committed");
                    tooltip = QStringLiteral("Committed (%1 observations)").arg(n.observationCount);
                } else {
                    status = QStringLiteral("pending");
                    tooltip = QStringLiteral("Pending (%1 of 3 observations)").arg(n.observationCount);
                }
                notes.append(QVariantMap{{"id", n.id},
                                         {"text", n.text},
                                         {"pinned", n.pinned},
                                         {"committed", n.isCommitted()},
                                         {"count", n.observationCount},
                                         {"status", status},
                                         {"tooltip", tooltip}});
            }
        }
        // Assigned even when the list is empty, so that a section loses its row when its last note
        // is removed.
        m_sections.at(int(bucket)).notes->assign(std::move(notes));
    }
}

void AgentSelfNotesModel::addNote(int bucket, const QString &text) {
    // The range check has to come before the cast to SelfNoteBucket below. Blank text is stopped
    // here because addUserNote() would append an empty note for it.
    if (!m_notifier || bucket < 0 || bucket > 3 || text.trimmed().isEmpty()) return;
    QPointer<AgentSelfNotesModel> self(this);
    auto notifier = m_notifier;
    // The values go in as parameters and not as captures: the lambda object dies at the end of
    // this statement, while parameters are copied into the coroutine frame and last until it
    // finishes.
    detach([](std::shared_ptr<AgentSelfMemoryNotifier> n, QPointer<AgentSelfNotesModel> self, int bucket,
              QString text) -> QCoro::Task<> {
        co_await n->addUserNote(SelfNoteBucket(bucket), text);
        // Reached only after the save has finished; if addUserNote() throws, the coroutine ends
        // before the signal.
        if (self) Q_EMIT self->noteAdded(bucket);
    }(notifier, self, bucket, text),
           "SelfNotes");
}

// The notifier is kept alive until its change is stored: the change drops
// the entry, and with it this model's hold.
void AgentSelfNotesModel::editNote(const QString &id, const QString &text) {
    if (!m_notifier) return;
    detach([](std::shared_ptr<AgentSelfMemoryNotifier> n, QString id, QString text) -> QCoro::Task<> {
        co_await n->editNote(id, text);
    }(m_notifier, id, text),
           "SelfNotes");
}

void AgentSelfNotesModel::togglePin(const QString &id) {
    if (!m_notifier) return;
    detach([](std::shared_ptr<AgentSelfMemoryNotifier> n, QString id) -> QCoro::Task<> {
        co_await n->togglePin(id);
    }(m_notifier, id),
           "SelfNotes");
}

void AgentSelfNotesModel::removeNote(const QString &id) {
    if (!m_notifier) return;
    detach([](std::shared_ptr<AgentSelfMemoryNotifier> n, QString id) -> QCoro::Task<> {
        co_await n->removeNote(id);
    }(m_notifier, id),
           "SelfNotes");
}

void AgentSelfNotesModel::resetAll() {
    if (!m_notifier) return;
    QPointer<AgentSelfNotesModel> self(this);
    QPointer<Container> container = m_container;
    detach([](std::shared_ptr<AgentSelfMemoryNotifier> n, QPointer<AgentSelfNotesModel> self,
              QPointer<Container> container) -> QCoro::Task<> {
        co_await n->resetAll();
        // If the screen has closed meanwhile, the record is deleted all the same and only the
        // message is left out.
        if (self && container) container->read(messageBarProvider).show(QStringLiteral("All self-notes reset."));
    }(m_notifier, self, container),
           "SelfNotes");
}

void AgentSelfNotesModel::back() {
    if (m_container) smartBack(m_container->read(routerProvider));
}

} // namespace corvanell
