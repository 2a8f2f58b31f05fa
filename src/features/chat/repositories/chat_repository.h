#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/chat_database.h"
#include "features/chat/models/chat_session.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Clock;
class JsonStore;

// Where the chat engine keeps conversations: the session records and their
// messages.
class ChatRepository {
public:
    virtual ~ChatRepository() = default;
    // The agent's first stored session, or a new one (stored at once).
    virtual QCoro::Task<ChatSession> getOrCreateSession(QString agentId) = 0;
    // The session's stored messages, oldest first, no typing placeholders.
    virtual QCoro::Task<QList<Message>> getMessages(QString sessionId) = 0;
    // One page of them: the `limit` just before `before` (none: the newest),
    // oldest first (`ChatDatabase::loadMessagePage`). By default a slice of
    // `getMessages`, positions counting rows.
    virtual QCoro::Task<ChatMessagePage> getMessagePage(QString sessionId, int limit,
                                                        std::optional<ChatMessagePosition> before);
    // How many of the messages before `before` the history takes
    // (`inChatHistory`), and the first `headSize` of those
    // (`ChatDatabase::countMessagesBefore`). By default over `getMessages`.
    virtual QCoro::Task<ChatMessagesBefore> countMessagesBefore(QString sessionId,
                                                                std::optional<ChatMessagePosition> before,
                                                                int headSize);
    // The newest messages for a reader that shows them and sends a history
    // from the ends: pages of `limit` back until they hold `historyWanted`
    // messages the history takes, as one page
    // (`ChatDatabase::loadConversationEnd`); the caller counts what comes
    // before with `countMessagesBefore`. By default pages of `getMessagePage`.
    virtual QCoro::Task<ChatMessagePage> getConversationEnd(QString sessionId, int limit, qsizetype historyWanted);
    // Stores a message of a known session (a row with the same id is
    // replaced); a message that is not typing also moves the session's
    // `lastMessageAt` to now. An unknown session id does nothing. Messages
    // are stored in the order of the calls, also when a caller does not
    // await its store.
    virtual QCoro::Task<> addMessage(QString sessionId, Message message) = 0;
    virtual QCoro::Task<std::optional<QString>> agentIdForSession(QString sessionId) = 0;
    // The chat database's hits, newest first, at most 100.
    virtual QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query) = 0;
};

// The local store of sessions ("repo.chat_sessions.v1", the whole list
// rewritten on each change) and messages (the chat database). The session map
// is loaded once, synchronously, by the first operation; from then on the map
// in memory is what the repository answers from, and each change hands the
// whole list to the preferences store's writer thread (the file has it when
// the store closes at the latest), so a message costs the UI thread no write.
class MockChatRepository final : public ChatRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.chat_sessions.v1"));

    MockChatRepository(JsonStore &store, ChatDatabase &database, const Clock &clock);

    QCoro::Task<ChatSession> getOrCreateSession(QString agentId) override;
    QCoro::Task<QList<Message>> getMessages(QString sessionId) override;
    QCoro::Task<ChatMessagePage> getMessagePage(QString sessionId, int limit,
                                                std::optional<ChatMessagePosition> before) override;
    QCoro::Task<ChatMessagesBefore> countMessagesBefore(QString sessionId, std::optional<ChatMessagePosition> before,
                                                        int headSize) override;
    QCoro::Task<ChatMessagePage> getConversationEnd(QString sessionId, int limit, qsizetype historyWanted) override;
    QCoro::Task<> addMessage(QString sessionId, Message message) override;
    QCoro::Task<std::optional<QString>> agentIdForSession(QString sessionId) override;
    QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query) override;

private:
    void ensureLoaded();
    void persist();

    JsonStore &m_store;
    ChatDatabase &m_database;
    const Clock &m_clock;
    bool m_loaded = false;
    QList<QString> m_order;  // session ids in load and insertion order
    QHash<QString, ChatSession> m_sessions;
};

extern const Provider<ChatRepository> chatRepositoryProvider;

} // namespace corvanell
