/*
 * Supplies a QML screen with identity facts, past conversation excerpts, learned skills and a user
 * model shared by all agents. bind() takes hold of the shared notifiers and routes their changes
 * here, and agentChanged() works out the effective agent and reloads the per-agent lists when it
 * differs. Each load takes a number from its own counter, runs detached, and drops its answer if a
 * newer load has started or this object is gone. The agent choice, the history query and the
 * running flags live in the shared MemoryScreenState; rows, states and texts live here.
 */
#include "features/memory/viewmodels/memory_screen_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "core/navigation/smart_back.h"
#include "core/storage/chat_database.h"
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/extensions.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/memory/memory_log.h"
#include "features/memory/services/forget_agent_memory.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/memory_migration_service.h"
#include "features/memory/services/memory_migration_trigger.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/session_search_service.h"
#include "features/memory/services/user_model_refresh.h"
#include "features/memory/services/user_model_service.h"
#include "features/memory/viewmodels/memory_screen_state.h"
#include "shared/services/learned_procedures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <algorithm>

namespace corvanell {

namespace {
const AppLogger memoryScreenModelLog(lcMemory, "MemoryScreen");

QString typeLabel(MemoryType type) {
    switch (type) {
    case MemoryType::conversation: return QStringLiteral("Conversation");
    case MemoryType::preference: return QStringLiteral("Preference");
    case MemoryType::boundary: return QStringLiteral("Boundary");
    case MemoryType::fact: break;
    }
    // A fact leaves the switch and shares this return with any value outside the enum.
    return QStringLiteral("Fact");
}

struct Section {
    const char *key;
    const char *title;
    const char *icon;
};
// The table order is the order of the sections on screen. A key has three uses: it selects the
// list of conclusions in the fetched model, finds the item model in m_sectionItems and identifies
// the section row. A list stored under a key that is not here is never shown.
constexpr Section kSections[] = {{"preferences", "Preferences", "heart"},
                                 {"communication_style", "Communication style", "chat"},
                                 {"working_patterns", "Working patterns", "clock"},
                                 {"interests", "Interests", "interests"}};

} // namespace

MemoryScreenModel::MemoryScreenModel(QObject *parent) : QObject(parent) {
    // One item model per section, made once and owned by this object; loadModel() refills them and
    // looks them up by key without a null check, so each key of kSections needs its entry here.
    // Conclusions are plain strings without an id, which is why the text itself is the row key.
    for (const Section &s : kSections)
        m_sectionItems.insert(QString::fromLatin1(s.key),
                              new MapListModel(mapRoles({"text"}), mapKey(QStringLiteral("text")), this));
}

MemoryScreenModel::MemoryScreenModel(Container &container, QObject *parent) : MemoryScreenModel(parent) {
    attach(container);
}

MemoryScreenModel::~MemoryScreenModel() = default;

void MemoryScreenModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void MemoryScreenModel::attach(Container &container) {
    m_container = &container;
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *p, const QString &) {
        // These are the same five providers that bind() holds. One added there must be added here
        // too, or this object would go on listening to an entry that the container has dropped.
        if (p == &agentListProvider || p == &memoryScreenStateProvider || p == &memoryPrivacyProvider ||
            p == &memoryProvider || p == &memoryMigrationTriggerProvider)
            bind();
    });
    bind();
}

void MemoryScreenModel::bind() {
    // Usually just one of the five entries was dropped, and the others can come back from hold()
    // as the same objects. Without this disconnect, connecting them again would run every handler
    // twice for one signal.
    for (QObject *o : std::initializer_list<QObject *>{m_agents.get(), m_state.get(), m_privacy.get(), m_legacy.get(),
                                                       m_migration.get()})
        if (o) disconnect(o, nullptr, this, nullptr);
    if (!m_container) return;
    m_agents = m_container->hold(agentListProvider);
    m_state = m_container->hold(memoryScreenStateProvider);
    m_privacy = m_container->hold(memoryPrivacyProvider);
    m_legacy = m_container->hold(memoryProvider);
    m_migration = m_container->hold(memoryMigrationTriggerProvider);
    connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &MemoryScreenModel::agentChanged);
    connect(m_state.get(), &MemoryScreenState::changed, this, &MemoryScreenModel::changed);
    connect(m_privacy.get(), &MemoryPrivacyNotifier::changed, this, &MemoryScreenModel::changed);
    // Legacy rows are copies made by syncLegacy(), so they must be rebuilt before the signal makes
    // QML read the title that counts them.
    connect(m_legacy.get(), &LegacyMemoryNotifier::changed, this, [this] {
        syncLegacy();
        Q_EMIT changed();
    });
    connect(m_migration.get(), &MemoryMigrationTrigger::resultChanged, this, &MemoryScreenModel::changed);
    connect(m_migration.get(), &MemoryMigrationTrigger::factsChanged, this, &MemoryScreenModel::loadFacts);
    // Forgetting the bound agent makes agentChanged() see a difference and load facts, hits and
    // skills again, even when the same agent is selected. While no agent can be selected both ids
    // are empty, and these loads wait until the agent list arrives and its stateChanged calls
    // agentChanged().
    m_boundAgent.clear();
    agentChanged();
    // The user model does not depend on the agent, so it is loaded once for each bind and not from
    // agentChanged().
    loadModel();
}

// The shown agent changed (or the list did): reload what depends on it, and
// store the fallback choice after this frame.
void MemoryScreenModel::agentChanged() {
    syncAgents();
    const QString agent = selectedAgentId();
    // Covers the case where the stored choice is missing or names an agent that is no longer in
    // the list. With agents a and b and a stored x, selectedAgentId() gives a, and a is what gets
    // stored.
    if (m_state && !agent.isEmpty() && m_state->selectedAgentId != agent) {
        QPointer<MemoryScreenModel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, agent] {
                // Time has passed since the call was queued. If the user has picked b in between,
                // the selection no longer resolves to a, and the fallback must not overwrite that
                // pick.
                if (self && self->m_state && self->selectedAgentId() == agent) {
                    self->m_state->selectedAgentId = agent;
                    self->m_state->notify();
                }
            },
            Qt::QueuedConnection);
    }
    // This method also runs for every state change of the agent list. The comparison keeps a
    // change that leaves the same agent selected from emptying the lists and fetching them again.
    if (agent != m_boundAgent) {
        m_boundAgent = agent;
        clearAgentLists();
        loadFacts();
        loadHits();
        loadSkills();
    }
    syncLegacy();
    Q_EMIT changed();
}

// Another agent's rows are no rows of this one: its lists start empty.
void MemoryScreenModel::clearAgentLists() {
    m_facts.reset({});
    m_hits.reset({});
    m_skills.reset({});
}

void MemoryScreenModel::notice(const QString &text) {
    if (m_container) m_container->read(messageBarProvider).show(text);
}

// --- agent picker ---

QString MemoryScreenModel::agentsState() const {
    if (!m_agents || m_agents->state().isLoading()) return QStringLiteral("loading");
    if (m_agents->state().hasError()) return QStringLiteral("failed");
    // value() is dereferenced without a check, which relies on the two tests above: at this point
    // the list is neither loading nor failed.
    return m_agents->state().value()->isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

QString MemoryScreenModel::agentsError() const { return m_agents ? m_agents->state().error() : QString(); }

// The label adds the role only when there is one: name Scout with role Research gives "Scout
// (Research)", without a role just "Scout". Until the agent list has a value the picker has no
// rows.
void MemoryScreenModel::syncAgents() {
    QList<QVariantMap> rows;
    if (m_agents && m_agents->state().value())
        for (const Agent &a : *m_agents->state().value())
            rows.append(QVariantMap{
                {"id", a.id}, {"label", a.role.isEmpty() ? a.name : a.name + QStringLiteral(" (") + a.role + u')'}});
    m_agentRows.assign(std::move(rows));
}

QString MemoryScreenModel::selectedAgentId() const {
    // The result is either the id of an agent in the list or empty. For agents a and b, a stored b
    // gives b, and a stored c or no choice at all gives a. The per-agent methods below test for
    // the empty id before they call a service.
    if (!m_agents || !m_agents->state().value() || m_agents->state().value()->isEmpty()) return {};
    const QList<Agent> &list = *m_agents->state().value();
    if (m_state && m_state->selectedAgentId)
        for (const Agent &a : list)
            if (a.id == *m_state->selectedAgentId) return a.id;
    return list.first().id;
}

int MemoryScreenModel::selectedIndex() const {
    if (!m_agents || !m_agents->state().value()) return -1;
    const QString id = selectedAgentId();
    const QList<Agent> &list = *m_agents->state().value();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return -1;
}

void MemoryScreenModel::selectAgent(const QString &agentId) {
    if (!m_state) return;
    m_state->selectedAgentId = agentId;
    m_state->notify();
    // Called directly because the state's own signal is connected only to changed and would not
    // reload the per-agent lists. An id that is not in the list falls back to the first agent here
    // and is then replaced in the state by the queued call.
    agentChanged();
}

void MemoryScreenModel::back() {
    if (m_container) smartBack(m_container->read(routerProvider));
}

// --- identity ---

void MemoryScreenModel::loadFacts() {
    // Raised before the early return, so that an answer still on its way for an earlier agent is
    // dropped even when no new load starts. If load 4 asks for agent a and load 5 for agent b, the
    // answer to 4 finds the counter at 5 and is ignored, whichever comes first.
    const quint64 gen = ++m_factsGen;
    const QString agent = selectedAgentId();
    if (agent.isEmpty() || !m_container) {
        m_factsState = QStringLiteral("loading");
        return;
    }
    // The old rows stay in the list while the state says loading; they are replaced only when the
    // answer is in. On a change of agent, agentChanged() has emptied them beforehand.
    m_factsState = QStringLiteral("loading");
    Q_EMIT changed();
    QPointer<MemoryScreenModel> self(this);
    auto identity = m_container->hold(identityMemoryServiceProvider);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<IdentityMemoryService> identity, QString agent,
           quint64 gen) -> QCoro::Task<> {
            QString failure;
            FactListing listing;
            try {
                listing = co_await identity->listFactsDetailed(agent);
            } catch (...) {
                memoryScreenModelLog.warning(QStringLiteral("Listing the identity facts failed: ") + currentExceptionText());
                failure = currentExceptionText();
            }
            // Tested after the last co_await, and self before its member. Nothing below suspends
            // again, so the object cannot vanish between here and the final signal.
            if (!self || gen != self->m_factsGen) co_return;
            QList<QVariantMap> rows;
            if (!failure.isEmpty()) {
                self->m_factsState = QStringLiteral("failed");
                self->m_factsText = QStringLiteral("Could not reach memory backend.\n") + failure;
            } else if (listing.error) {
                // A failure can come as an exception, handled above, or as an error inside an
                // otherwise normal listing. The error is tested before the empty list, so that a
                // failed cloud read is not presented as having no facts. Facts that came along
                // with an error are not shown.
                self->m_factsState = QStringLiteral("cloudError");
                self->m_factsText = QStringLiteral("Cloud read failed:\n") + *listing.error;
            } else if (listing.facts.isEmpty()) {
                self->m_factsState = QStringLiteral("empty");
                self->m_factsText = QStringLiteral(
                    "No facts saved yet. Tell your agent something about yourself and watch this list grow.");
            } else {
                self->m_factsState = QStringLiteral("ready");
                self->m_factsText.clear();
                for (const IdentityFact &f : listing.facts)
                    rows.append(QVariantMap{
                        {"id", f.id},
                        {"content", f.content},
                        {"subtitle", f.createdAt ? QStringLiteral("Saved ") + *f.createdAt : QString()}});
            }
            // Done for every outcome: after a failure or an empty answer the list is assigned no
            // rows, so facts from an earlier load do not stay beside the new message.
            self->m_facts.assign(std::move(rows));
            Q_EMIT self->changed();
        }(self, identity, agent, gen),
        "MemoryScreen");
}

void MemoryScreenModel::refreshIdentity() {
    syncLegacy();
    loadFacts();
    if (m_migration) m_migration->refresh();
}

void MemoryScreenModel::deleteFact(const QString &factId) {
    // Fixed when the call is made, so a switch of agent during the deletion still deletes from the
    // agent whose row was clicked. The reload afterwards reads whichever agent is selected by
    // then.
    const QString agent = selectedAgentId();
    if (agent.isEmpty() || !m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<IdentityMemoryService> identity, QString agent,
           QString id) -> QCoro::Task<> {
            const bool ok = co_await identity->deleteFact(agent, id);
            if (!self) co_return;
            // The row stays until this reload leaves it out; on failure the list is not touched
            // and only the notice appears.
            if (ok) self->loadFacts();
            else self->notice(QStringLiteral("Could not delete — try again."));
        }(self, m_container->hold(identityMemoryServiceProvider), agent, factId),
        "MemoryScreen");
}

void MemoryScreenModel::forgetAboutMe() {
    const QString agent = selectedAgentId();
    if (agent.isEmpty() || !m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<IdentityMemoryService> identity,
           std::shared_ptr<SessionSearchService> sessions, std::shared_ptr<ChatDatabase> database,
           std::shared_ptr<LegacyMemoryNotifier> device, QString agent) -> QCoro::Task<> {
            // The helper is given the objects themselves, not the shared pointers. The parameters
            // in this coroutine's frame keep all four alive until it is done, also when the screen
            // closes halfway; the work then finishes without a notice.
            const ForgetOutcome outcome = co_await forgetAgentMemory(*identity, *sessions, *database, *device, agent);
            if (!self) co_return;
            self->notice(outcome.notice());
            // Both lists are read again whatever the outcome says, because a run that failed in
            // part may still have removed something.
            self->loadFacts();
            self->loadHits();
        }(self, m_container->hold(identityMemoryServiceProvider), m_container->hold(sessionSearchServiceProvider),
          m_container->hold(chatDatabaseProvider), m_container->hold(memoryProvider), agent),
        "MemoryScreen");
}

// An empty kind means no banner. A completed migration that moved nothing gives none either, so
// "done" appears only for a count of at least 1. A partial failure with 1 migrated and 2 failed
// reads "Migrated 1 memory, 2 failed. Will retry next launch."
QVariantMap MemoryScreenModel::migrationBanner() const {
    if (!m_migration || !m_migration->result()) return {{"kind", ""}, {"text", ""}};
    const MigrationResult r = *m_migration->result();
    if (r.outcome == MigrationOutcome::completed && r.migrated > 0)
        return {{"kind", "done"},
                {"text", r.migrated == 1 ? QStringLiteral("Migrated 1 legacy memory to the cloud.")
                                         : QStringLiteral("Migrated %1 legacy memories to the cloud.").arg(r.migrated)}};
    if (r.outcome == MigrationOutcome::partialFailure)
        return {{"kind", "partial"},
                {"text", QStringLiteral("Migrated %1 %2, %3 failed. Will retry next launch.")
                             .arg(r.migrated)
                             .arg(r.migrated == 1 ? QStringLiteral("memory") : QStringLiteral("memories"))
                             .arg(r.failed)}};
    return {{"kind", ""}, {"text", ""}};
}

// The ages in the subtitles are as of this call: the list is brought up to
// date when the entries or the agent change and when the identity tab is
// refreshed.
void MemoryScreenModel::syncLegacy() {
    QList<QVariantMap> rows;
    const QString agent = selectedAgentId();
    if (m_legacy && !agent.isEmpty() && m_container) {
        const QDateTime now = m_container->read(clockProvider).now();
        // Entries stored under the agent id "system" are listed beside those of the selected
        // agent, whichever agent that is.
        for (const MemoryEntry &e : m_legacy->entries())
            if (e.agentId == agent || e.agentId == QLatin1String("system"))
                rows.append(QVariantMap{{"id", e.id},
                                        {"content", e.content},
                                        {"subtitle", typeLabel(e.type) + QStringLiteral(" · ") +
                                                         DateTimeExtensions::timeAgo(e.createdAt, now)}});
    }
    m_legacyRows.assign(std::move(rows));
}

QString MemoryScreenModel::legacyTitle() const {
    // Counts the rows as filtered by syncLegacy(), not all stored entries. No rows give an empty
    // title, one gives "1 fact", three give "3 facts".
    const auto n = m_legacyRows.size();
    if (n == 0) return {};
    return QStringLiteral("Local memory (legacy) — %1 %2").arg(n).arg(n == 1 ? "fact" : "facts");
}

void MemoryScreenModel::deleteLegacy(const QString &entryId) {
    // No reload follows here: the rows are rebuilt when the notifier signals a change, through the
    // connection made in bind().
    if (m_legacy) detach(m_legacy->deleteMemory(entryId), "MemoryScreen");
}

// --- history ---

bool MemoryScreenModel::indexingPaused() const {
    return m_privacy && m_privacy->state().isIndexingDisabled(selectedAgentId());
}

void MemoryScreenModel::setIndexingPaused(bool paused) {
    const QString agent = selectedAgentId();
    if (m_privacy && !agent.isEmpty()) m_privacy->setIndexingDisabled(agent, paused);
}

bool MemoryScreenModel::backfillRunning() const { return m_state && m_state->backfillRunning; }

QString MemoryScreenModel::historyQuery() const { return m_state ? m_state->historyQuery : QString(); }

void MemoryScreenModel::setHistoryQuery(const QString &text) {
    // Setting the same text again must not start another search. Every real change starts one at
    // once, so quick typing can leave several running, and the counter in loadHits() lets only the
    // last one through.
    if (!m_state || m_state->historyQuery == text) return;
    m_state->historyQuery = text;
    m_state->notify();
    loadHits();
}

void MemoryScreenModel::loadHits() {
    const quint64 gen = ++m_hitsGen;
    const QString agent = selectedAgentId();
    const QString query = historyQuery();
    // Only the test trims; the query itself is passed on as typed. As the counter has already been
    // raised, a search still running cannot bring its rows back after the field was cleared.
    if (query.trimmed().isEmpty() || agent.isEmpty() || !m_container) {
        m_hits.assign({});
        m_hitsState = QStringLiteral("prompt");
        m_hitsText = QStringLiteral("Type a query to recall what was discussed. Search is semantic — natural-language "
                                    "questions work better than keywords.");
        Q_EMIT changed();
        return;
    }
    m_hitsState = QStringLiteral("loading");
    Q_EMIT changed();
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<SessionSearchService> sessions, QString agent,
           QString query, quint64 gen) -> QCoro::Task<> {
            QString failure;
            QList<SessionHit> hits;
            try {
                hits = co_await sessions->search(agent, 25, query);
            } catch (...) {
                memoryScreenModelLog.warning(QStringLiteral("Searching past sessions failed: ") + currentExceptionText());
                failure = currentExceptionText();
            }
            if (!self || gen != self->m_hitsGen) co_return;
            QList<QVariantMap> rows;
            if (!failure.isEmpty()) {
                self->m_hitsState = QStringLiteral("failed");
                self->m_hitsText = QStringLiteral("Search failed: ") + failure;
            } else if (hits.isEmpty()) {
                self->m_hitsState = QStringLiteral("empty");
                self->m_hitsText = QStringLiteral("No matches for \"%1\".").arg(query);
            } else {
                self->m_hitsState = QStringLiteral("ready");
                for (const SessionHit &h : hits) {
                    // A hit without a role keeps an empty role but is labelled "memory". The score
                    // is cut to two decimals, so 0.876 reads "score 0.88", and a missing score
                    // gives an empty text.
                    const QString role = h.role.value_or(QString());
                    rows.append(QVariantMap{
                        {"id", h.id},
                        {"role", role},
                        {"roleLabel", role.isEmpty() ? QStringLiteral("memory") : role},
                        {"score", h.score ? QStringLiteral("score ") + QString::number(*h.score, 'f', 2) : QString()},
                        {"timestamp", h.timestamp.value_or(QString())},
                        {"content", h.content}});
                }
            }
            self->m_hits.assign(std::move(rows));
            Q_EMIT self->changed();
        }(self, m_container->hold(sessionSearchServiceProvider), agent, query, gen),
        "MemoryScreen");
}

void MemoryScreenModel::deleteHit(const QString &hitId) {
    const QString agent = selectedAgentId();
    if (agent.isEmpty() || !m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<SessionSearchService> sessions, QString agent,
           QString id) -> QCoro::Task<> {
            const bool ok = co_await sessions->deleteTurn(agent, id);
            if (!self) co_return;
            // Runs the search again with the query and agent of this moment, which may have
            // changed since the deletion began.
            if (ok) self->loadHits();
            else self->notice(QStringLiteral("Could not forget that excerpt — try again."));
        }(self, m_container->hold(sessionSearchServiceProvider), agent, hitId),
        "MemoryScreen");
}

void MemoryScreenModel::backfill() {
    const QString agent = selectedAgentId();
    // The flag is in the shared state and not in this object, so a screen that is closed and
    // opened again still sees the running backfill and cannot start a second one.
    if (agent.isEmpty() || !m_container || !m_state || m_state->backfillRunning) return;
    m_state->backfillRunning = true;
    m_state->notify();
    QPointer<MemoryScreenModel> self(this);
    QPointer<Container> container = m_container;
    detach(
        [](QPointer<MemoryScreenModel> self, QPointer<Container> container, std::shared_ptr<MemoryScreenState> state,
           std::shared_ptr<ChatRepository> chats, std::shared_ptr<MemoryMigrationService> migration,
           QString agent) -> QCoro::Task<> {
            QString text;
            try {
                const ChatSession session = co_await chats->getOrCreateSession(agent);
                const QList<Message> messages = co_await chats->getMessages(session.id);
                const BackfillResult r = co_await migration->backfillTurns(agent, messages);
                text = QStringLiteral("Indexed %1 of %2 past turns. %3 skipped, %4 failed.")
                           .arg(r.submitted)
                           .arg(r.total)
                           .arg(r.skipped)
                           .arg(r.failed);
            } catch (...) {
                memoryScreenModelLog.warning(QStringLiteral("The session backfill failed: ") + currentExceptionText());
                text = QStringLiteral("Backfill failed: ") + currentExceptionText();
            }
            // Reached after success and after an exception alike; if the flag stayed set, the test
            // at the start would refuse every later backfill. It is cleared through the
            // coroutine's own hold on the state, since the screen may have closed.
            state->backfillRunning = false;
            state->notify();
            // Goes through the container and not through notice(), so that the result is reported
            // even when the screen is no longer there.
            if (container) container->read(messageBarProvider).show(text);
            if (self) self->loadHits();
        }(self, container, m_state, m_container->hold(chatRepositoryProvider),
          m_container->hold(memoryMigrationServiceProvider), agent),
        "MemoryScreen");
}

// --- skills ---

void MemoryScreenModel::loadSkills() {
    const quint64 gen = ++m_skillsGen;
    const QString agent = selectedAgentId();
    m_skillsState = QStringLiteral("loading");
    // No signal on this path. When agentChanged() is the caller, it emits changed itself after
    // starting its loads.
    if (agent.isEmpty() || !m_container) return;
    Q_EMIT changed();
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<LearnedProcedures> procedures, QString agent,
           quint64 gen) -> QCoro::Task<> {
            QString failure;
            QList<LearnedProcedure> list;
            try {
                list = co_await procedures->list(agent);
            } catch (...) {
                memoryScreenModelLog.warning(QStringLiteral("Listing learned procedures failed: ") + currentExceptionText());
                failure = currentExceptionText();
            }
            // Same rule as for facts and hits, with a counter of its own: a reload of the skills
            // does not cancel a running search or listing of facts.
            if (!self || gen != self->m_skillsGen) co_return;
            QList<QVariantMap> rows;
            if (!failure.isEmpty()) {
                self->m_skillsState = QStringLiteral("failed");
                self->m_skillsText = QStringLiteral("Could not reach memory backend.\n") + failure;
            } else if (list.isEmpty()) {
                self->m_skillsState = QStringLiteral("empty");
                self->m_skillsText = QStringLiteral("No skills yet. After this agent completes a multi-step task "
                                                    "successfully, a procedure for it will appear here.");
            } else {
                self->m_skillsState = QStringLiteral("ready");
                for (const LearnedProcedure &s : list) {
                    // Zero takes a plus sign but a neutral scoreSign: 3 gives "score +3" and 1, 0
                    // gives "score +0" and 0, -2 gives "score -2" and -1. Optional fields that are
                    // absent become empty texts or an empty list, so each row carries every role.
                    rows.append(QVariantMap{
                        {"id", s.id},
                        {"name", s.name},
                        {"auto", s.automatic},
                        {"scoreText", QStringLiteral("score ") + (s.score >= 0 ? QStringLiteral("+") : QString()) +
                                          QString::number(s.score)},
                        {"scoreSign", s.score > 0 ? 1 : (s.score < 0 ? -1 : 0)},
                        {"trigger", s.triggerPhrase ? QStringLiteral("Triggers on: \"%1\"").arg(*s.triggerPhrase)
                                                    : QString()},
                        {"tools", s.toolsUsed.value_or(QStringList())},
                        {"success", s.successCriteria ? QStringLiteral("Success: ") + *s.successCriteria : QString()},
                        {"content", s.contentMd},
                        {"corrections", s.correctionsCount > 0
                                            ? QStringLiteral("Corrected %1× by you").arg(s.correctionsCount)
                                            : QString()}});
                }
            }
            self->m_skills.assign(std::move(rows));
            Q_EMIT self->changed();
        }(self, m_container->hold(learnedProceduresProvider), agent, gen),
        "MemoryScreen");
}

void MemoryScreenModel::refreshSkills() { loadSkills(); }

void MemoryScreenModel::rateSkill(const QString &skillId, bool helped) {
    const QString agent = selectedAgentId();
    if (agent.isEmpty() || !m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<LearnedProcedures> procedures, QString agent, QString id,
           bool helped) -> QCoro::Task<> {
            // A helpful vote sends 1 with false, an unhelpful one sends -1 with true. An empty
            // result is taken as a failure and leaves the list as shown; otherwise the reload
            // brings the new score.
            const auto r = co_await procedures->score(agent, id, helped ? 1 : -1, !helped);
            if (!self) co_return;
            if (!r) self->notice(QStringLiteral("Could not update score — try again."));
            else self->loadSkills();
        }(self, m_container->hold(learnedProceduresProvider), agent, skillId, helped),
        "MemoryScreen");
}

void MemoryScreenModel::deleteSkill(const QString &skillId) {
    const QString agent = selectedAgentId();
    if (agent.isEmpty() || !m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<LearnedProcedures> procedures, QString agent,
           QString id) -> QCoro::Task<> {
            const bool ok = co_await procedures->forget(agent, id);
            if (!self) co_return;
            if (ok) self->loadSkills();
            else self->notice(QStringLiteral("Could not forget — try again."));
        }(self, m_container->hold(learnedProceduresProvider), agent, skillId),
        "MemoryScreen");
}

// --- user model ---

bool MemoryScreenModel::userModelPaused() const { return m_privacy && m_privacy->state().userModelDisabled; }

bool MemoryScreenModel::userModelRefreshing() const { return m_state && m_state->userModelRefreshing; }

QString MemoryScreenModel::modelState() const {
    // The pause covers the loaded state without erasing it. m_modelState keeps the last result,
    // and it is visible again as soon as the pause ends.
    return userModelPaused() ? QStringLiteral("paused") : m_modelState;
}

QString MemoryScreenModel::modelText() const {
    if (userModelPaused())
        return QStringLiteral("Cross-agent user model is paused. Existing conclusions are not being shown to agents. "
                              "Toggle the switch above to resume.");
    return m_modelText;
}

void MemoryScreenModel::setUserModelPaused(bool paused) {
    if (!m_privacy) return;
    m_privacy->setUserModelDisabled(paused);
    // loadModel() gives up while the model is paused, so resuming has to load, and only after the
    // switch above has been changed. Pausing needs no load, because modelState() and modelText()
    // test the pause themselves.
    if (!paused) loadModel();
}

void MemoryScreenModel::loadModel() {
    // Raised even when the next line returns, so a call made during a pause still makes an older
    // answer stale.
    const quint64 gen = ++m_modelGen;
    if (!m_container || userModelPaused()) return;
    m_modelState = QStringLiteral("loading");
    Q_EMIT changed();
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<UserModelService> service, quint64 gen) -> QCoro::Task<> {
            QString failure;
            UserModelState model;
            try {
                model = co_await service->fetch();
            } catch (...) {
                memoryScreenModelLog.warning(QStringLiteral("Reading the user model failed: ") + currentExceptionText());
                failure = currentExceptionText();
            }
            if (!self || gen != self->m_modelGen) co_return;
            // Cleared for every outcome and set again only for a ready model, so an old update
            // time never stands beside an error or an empty model.
            self->m_modelUpdated.clear();
            QList<MemoryModelSection> sections;
            if (!failure.isEmpty()) {
                self->m_modelState = QStringLiteral("failed");
                self->m_modelText = QStringLiteral("Could not reach memory backend.\n") + failure;
            } else if (!model.exists) {
                // Differs from "noConclusions" below: here no model has been stored at all, there
                // one exists but all its sections in kSections are empty.
                self->m_modelState = QStringLiteral("none");
                self->m_modelText = QStringLiteral(
                    "No model yet. Chat with a few agents, then tap \"Refresh model now\" — Haiku will distill the "
                    "recent conversations into cross-agent conclusions about you.");
            } else {
                for (const Section &s : kSections) {
                    const QStringList items = model.stringList(QString::fromLatin1(s.key));
                    // A section without conclusions is left out. With two preferences and one
                    // interest only those two sections appear, in the order of the table.
                    if (items.isEmpty()) continue;
                    sections.append({QString::fromLatin1(s.key), QString::fromLatin1(s.title),
                                     QString::fromLatin1(s.icon), self->m_sectionItems.value(QString::fromLatin1(s.key))});
                }
                if (sections.isEmpty()) {
                    self->m_modelState = QStringLiteral("noConclusions");
                    self->m_modelText = QStringLiteral(
                        "The dialectic ran but produced no conclusions yet. Try chatting more, or run Refresh again "
                        "after some real multi-turn conversations.");
                } else {
                    self->m_modelState = QStringLiteral("ready");
                    self->m_modelText.clear();
                    if (model.lastUpdatedAt) self->m_modelUpdated = QStringLiteral("Last updated: ") + *model.lastUpdatedAt;
                }
            }
            // Each section's conclusions first, then which sections show.
            for (const Section &s : kSections) {
                const QString key = QString::fromLatin1(s.key);
                QList<QVariantMap> items;
                // Items are filled only for the sections about to be shown. The others are
                // assigned an empty list, and after a failure that means all of them, since
                // sections is empty then.
                if (std::any_of(sections.cbegin(), sections.cend(), [&](const auto &shown) { return shown.key == key; }))
                    for (const QString &text : model.stringList(key)) items.append(QVariantMap{{"text", text}});
                self->m_sectionItems.value(key)->assign(std::move(items));
            }
            // Follows the items so that a section that newly appears already has its conclusions
            // behind the model pointer in its row.
            self->m_modelSections.assign(std::move(sections));
            Q_EMIT self->changed();
        }(self, m_container->hold(userModelServiceProvider), gen),
        "MemoryScreen");
}

void MemoryScreenModel::reloadModel() { loadModel(); }

void MemoryScreenModel::refreshModel() {
    // Nothing is refreshed during a pause, nor while another refresh runs. The flag is shared
    // through MemoryScreenState, so the second rule holds across separate instances of this
    // screen.
    if (!m_container || !m_state || m_state->userModelRefreshing || userModelPaused()) return;
    m_state->userModelRefreshing = true;
    m_state->notify();
    QPointer<MemoryScreenModel> self(this);
    QPointer<Container> container = m_container;
    detach(
        [](QPointer<MemoryScreenModel> self, QPointer<Container> container, std::shared_ptr<MemoryScreenState> state,
           std::shared_ptr<UserModelService>) -> QCoro::Task<> {
            QString text;
            bool updated = false;
            try {
                UserModelRefreshResult result;
                if (container) result = co_await refreshUserModel(*container);
                const RefreshOutcome &outcome = result.outcome;
                // Copied out because result, and with it the outcome reference, ends with the try
                // block, while the reload below still needs to know.
                updated = outcome.updated;
                // One turn gives "Model refreshed from 1 recent turn.", 12 give "from 12 recent
                // turns.". If the model was not updated, the reason given by the service is shown,
                // or a fixed sentence when there is none.
                text = outcome.updated
                           ? (result.turnsSent == 1
                                  ? QStringLiteral("Model refreshed from 1 recent turn.")
                                  : QStringLiteral("Model refreshed from %1 recent turns.").arg(result.turnsSent))
                           : outcome.reason.value_or(QStringLiteral("Refresh did not update the model."));
            } catch (...) {
                memoryScreenModelLog.warning(QStringLiteral("Refreshing the user model failed: ") + currentExceptionText());
                text = QStringLiteral("Refresh failed: ") + currentExceptionText();
            }
            // As in backfill(), both the normal and the failed path come through here, and neither
            // the flag nor the message depends on the screen still being open.
            state->userModelRefreshing = false;
            state->notify();
            if (container) container->read(messageBarProvider).show(text);
            // Only an update makes the shown model stale; after a refusal or a failure it stays as
            // it is.
            if (self && updated) self->loadModel();
        }(self, container, m_state, m_container->hold(userModelServiceProvider)),
        "MemoryScreen");
}

void MemoryScreenModel::exportModel() {
    if (!m_container) return;
    QPointer<MemoryScreenModel> self(this);
    const QDateTime now = m_container->read(clockProvider).now();
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<UserModelService> service, QDateTime now) -> QCoro::Task<> {
            // The export reads the model afresh and does not use the rows on screen, so it also
            // works during a pause, when loadModel() fetches nothing.
            const UserModelState model = co_await service->fetch();
            if (!self) co_return;
            if (!model.exists) {
                self->notice(QStringLiteral("No model to export yet — tap Refresh first."));
                co_return;
            }
            OrderedJson json = OrderedJson::object();
            json["exported_at"] = now.toUTC().toString(Qt::ISODateWithMs).toStdString();
            // An unknown update time is written as null and not left out, so the exported object
            // has the same four fields each time.
            json["last_updated_at"] =
                model.lastUpdatedAt ? OrderedJson(model.lastUpdatedAt->toStdString()) : OrderedJson(nullptr);
            json["version"] = model.version;
            json["conclusions"] = fromQJson(model.conclusions);
            Q_EMIT self->exportReady(QString::fromStdString(json.dump(2)));
        }(self, m_container->hold(userModelServiceProvider), now),
        "MemoryScreen");
}

void MemoryScreenModel::copyToClipboard(const QString &text) {
    if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    notice(QStringLiteral("Copied to clipboard."));
}

void MemoryScreenModel::dismissConclusion(const QString &item, const QString &section) {
    if (!m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<UserModelService> service, QString item,
           QString section) -> QCoro::Task<> {
            // Conclusions have no id, so the one to dismiss is named by its text together with its
            // section. The text must therefore be passed exactly as shown in the row.
            const auto r = co_await service->dismiss(item, section);
            if (!self) co_return;
            if (!r) self->notice(QStringLiteral("Could not dismiss — try again."));
            else self->loadModel();
        }(self, m_container->hold(userModelServiceProvider), item, section),
        "MemoryScreen");
}

void MemoryScreenModel::wipeModel() {
    if (!m_container) return;
    QPointer<MemoryScreenModel> self(this);
    detach(
        [](QPointer<MemoryScreenModel> self, std::shared_ptr<UserModelService> service) -> QCoro::Task<> {
            const bool ok = co_await service->wipe();
            if (!self) co_return;
            // On failure the shown model is left alone, since nothing says that it was removed.
            // After a wipe the reload replaces the sections with what the service then returns.
            if (ok) {
                self->loadModel();
                self->notice(QStringLiteral("User model wiped."));
            } else {
                self->notice(QStringLiteral("Could not reach the memory backend."));
            }
        }(self, m_container->hold(userModelServiceProvider)),
        "MemoryScreen");
}

} // namespace corvanell
