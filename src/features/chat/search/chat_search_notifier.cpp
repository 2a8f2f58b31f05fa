/*
 * Runs the debounced chat search and holds its latest state. A query change publishes at once and
 * starts a wait; when that ends, `runSearch` asks the repository for hits, finds the agent of each
 * and publishes the outcome. Two guards keep searches apart: replacing `m_pending` cancels a wait,
 * and `m_counter` tells a running search that a newer one has started.
 */
#include "features/chat/search/chat_search_notifier.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/chat_log.h"

#include <QHash>
#include <QPointer>
#include <exception>

namespace corvanell {

namespace {
const AppLogger chatSearchNotifierLog(lcChat, "ChatSearch");
} // namespace

ChatSearchNotifier::ChatSearchNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    // Start the agent list loading now, so it is there when the first search ends.
    if (m_deps.agents) m_deps.agents();
}

ChatSearchNotifier::~ChatSearchNotifier() = default;

// The state is replaced before the signal, so listeners that call `state()` see the new one.
void ChatSearchNotifier::publish(ChatSearchState next) {
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

void ChatSearchNotifier::updateQuery(QString text) {
    // Cancels the wait of the previous keystroke. With keys at 0 and 150 ms, the first search
    // never starts and the second starts at about 350 ms.
    m_pending.reset();
    if (searchableQuery(text).isEmpty()) {
        publish(m_state.copyWith({.query = text, .loading = false, .results = QList<ChatSearchResult>{}, .clearError = true}));
        return;
    }
    // The results are not passed here, so the earlier ones stay until the new search ends.
    publish(m_state.copyWith({.query = text, .loading = true, .clearError = true}));
    m_pending = std::make_unique<QObject>();
    QPointer<ChatSearchNotifier> self(this);
    m_deps.clock->callAfter(kDebounce, m_pending.get(), [self, text] {
        if (self) detach(self->runSearch(text), "ChatSearch");
    });
}

QCoro::Task<> ChatSearchNotifier::runSearch(QString query) {
    QPointer<ChatSearchNotifier> self(this);
    const quint64 number = ++m_counter;
    // This local share keeps the repository alive across the awaits, even if the notifier is
    // destroyed meanwhile.
    const std::shared_ptr<ChatRepository> source = m_deps.repository;
    try {
        const QList<ChatSearchHit> hits = co_await source->searchMessages(query);
        // Checked after an await, before members are used again. If search 2 started while search
        // 1 waited, the counter is 2 and search 1 ends here.
        if (!self || self->m_counter != number) co_return;
        const QList<Agent> agents = self->m_deps.agents ? self->m_deps.agents() : QList<Agent>{};
        QHash<QString, std::optional<QString>> agentOfSession;
        QList<ChatSearchResult> results;
        results.reserve(hits.size());
        for (const ChatSearchHit &hit : hits) {
            // Tests `contains` because an unknown session is stored too, as an empty optional. Ten
            // hits in two sessions cost two lookups.
            if (!agentOfSession.contains(hit.sessionId)) {
                const std::optional<QString> agentId = co_await source->agentIdForSession(hit.sessionId);
                agentOfSession.insert(hit.sessionId, agentId);
            }
            ChatSearchResult result{hit, std::nullopt};
            if (const std::optional<QString> &agentId = agentOfSession.value(hit.sessionId)) {
                for (const Agent &a : agents) {
                    if (a.id == *agentId) {
                        result.agent = a;
                        break;
                    }
                }
            }
            results.append(std::move(result));
        }
        // The lookups in the loop may have suspended, so the same check is needed again before
        // publishing.
        if (!self || self->m_counter != number) co_return;
        self->publish(self->m_state.copyWith({.loading = false, .results = results}));
        Q_EMIT self->searchFinished();
    } catch (const std::exception &e) {
        // A failure is logged even when a newer search has started; only the publishing is skipped
        // then.
        chatSearchNotifierLog.warning(QStringLiteral("Chat search failed: ") + QString::fromUtf8(e.what()));
        if (!self || self->m_counter != number) co_return;
        self->publish(self->m_state.copyWith({.loading = false,
                                              .results = QList<ChatSearchResult>{},
                                              .error = QStringLiteral("Search failed: ") + QString::fromUtf8(e.what())}));
        Q_EMIT self->searchFinished();
    }
}

const Provider<ChatSearchNotifier> chatSearchProvider{"chatSearch", perUser, [](Ref &ref) {
    ChatSearchNotifier::Dependencies deps;
    deps.repository = ref.container().hold(chatRepositoryProvider);
    ref.read(chatRepositoryProvider);
    deps.clock = ref.container().hold(clockProvider);
    ref.read(clockProvider);
    // The callback holds the container weakly, as the notifier is shared and might outlive it. A
    // missing container or a list without a value yet gives no agents, and hits then appear
    // without one.
    deps.agents = [container = QPointer<Container>(&ref.container())]() -> QList<Agent> {
        if (!container) return {};
        try {
            if (const QList<Agent> *agents = container->read(agentListProvider).state().value()) return *agents;
        } catch (const std::exception &) {
            // A container being disposed has no agents to offer.
        }
        return {};
    };
    return std::make_unique<ChatSearchNotifier>(std::move(deps));
}};

} // namespace corvanell
