#pragma once

#include "core/di/container.h"
#include "core/storage/chat_database.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class JsonStore;

// What the search across all chats needs of chat storage: the message search
// and the agent of a chat session. The chat repository answers both; until it
// is in place, `StoredChatSearchSource` reads the same stores it keeps.
class ChatSearchSource {
public:
    virtual ~ChatSearchSource() = default;
    // Hits of session id and message, newest first, at most 100; empty on failure.
    virtual QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query) = 0;
    // The agent id of the stored session with that id, or nothing.
    virtual QCoro::Task<std::optional<QString>> agentIdForSession(QString sessionId) = 0;
};

// The chat database's search, and the stored session list ("repo.chat_sessions.v1")
// for the sessions' agents (read afresh at each look-up: sessions are made
// while the app runs).
class StoredChatSearchSource final : public ChatSearchSource {
public:
    static constexpr const char *kSessionsKey = "repo.chat_sessions.v1";

    StoredChatSearchSource(std::shared_ptr<ChatDatabase> database, std::shared_ptr<JsonStore> store);

    QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query) override;
    QCoro::Task<std::optional<QString>> agentIdForSession(QString sessionId) override;

private:
    std::shared_ptr<ChatDatabase> m_database;
    std::shared_ptr<JsonStore> m_store;
};

extern const Provider<ChatSearchSource> chatSearchSourceProvider;

} // namespace corvanell
