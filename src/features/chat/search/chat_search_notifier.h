#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/search/chat_search_state.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace corvanell {

// The search across all chats: waits 200 ms after the last keystroke, then
// searches through the chat repository and resolves each session's agent once.
// A search that a newer one has overtaken publishes nothing. Lives as long as
// the container (the last query and results stay), and is dropped on a user
// switch like every holder of one user's data.
class ChatSearchNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{200};

    struct Dependencies {
        std::shared_ptr<ChatRepository> repository;
        // The agent list as it is now (empty while it loads).
        std::function<QList<Agent>()> agents;
        std::shared_ptr<Clock> clock;
    };

    explicit ChatSearchNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~ChatSearchNotifier() override;

    const ChatSearchState &state() const { return m_state; }
    // Every change of the search field's text; schedules the search. A text
    // with nothing to search (`searchableQuery` empty) clears the results.
    void updateQuery(QString text);
    // How many searches have started (each one after its wait).
    quint64 searchesStarted() const { return m_counter; }
    const Clock &clock() const { return *m_deps.clock; }

Q_SIGNALS:
    void stateChanged();
    // A search ended and its results were published (or its failure).
    void searchFinished();

private:
    QCoro::Task<> runSearch(QString query);
    void publish(ChatSearchState next);

    Dependencies m_deps;
    ChatSearchState m_state;
    std::unique_ptr<QObject> m_pending;  // owns the waiting timer: deleting it cancels the wait
    quint64 m_counter = 0;
};

extern const Provider<ChatSearchNotifier> chatSearchProvider;

} // namespace corvanell
