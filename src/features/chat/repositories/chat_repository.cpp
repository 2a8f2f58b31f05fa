/*
 * Serves chat sessions from a map in memory and messages from the chat database. The session
 * methods first make sure the stored list has been read, then work on the map and its order list,
 * and a change ends with the whole list being handed to the store. The base class also has
 * defaults that page, count and gather over the full list of `getMessages`; the database-backed
 * class replaces them with queries of the database.
 */
#include "features/chat/repositories/chat_repository.h"

#include "core/storage/json_store.h"
#include "core/utils/clock.h"

#include <QUuid>

#include <algorithm>

namespace corvanell {

MockChatRepository::MockChatRepository(JsonStore &store, ChatDatabase &database, const Clock &clock)
    : m_store(store), m_database(database), m_clock(clock) {}

// Runs without suspending, so no other coroutine on this thread can see a half-filled map.
void MockChatRepository::ensureLoaded() {
    if (m_loaded) return;
    m_loaded = true;
    const auto sessions = m_store.loadList(kStorageKey, &ChatSession::fromJson);
    for (const auto &s : sessions) {
        // An id enters the order list only once, because `persist` writes one record for each
        // entry there.
        if (!m_sessions.contains(s.id)) m_order.append(s.id);
        m_sessions.insert(s.id, s);  // a later record of the same id wins, in the first one's place
    }
}

// Walks `m_order` because a QHash has no stable iteration order. The order written here decides
// which session `getOrCreateSession` finds first after a restart.
void MockChatRepository::persist() {
    QList<ChatSession> list;
    list.reserve(m_order.size());
    for (const auto &id : m_order) list.append(m_sessions.value(id));
    m_store.saveListInBackground(kStorageKey, list, [](const ChatSession &s) { return s.toJson(); });
}

// Scans in stored order, so an agent with two sessions gets the earlier one. Nothing is awaited
// between the scan and the insert, so two calls for a new agent on the same thread cannot both
// create a session.
QCoro::Task<ChatSession> MockChatRepository::getOrCreateSession(QString agentId) {
    ensureLoaded();
    for (const auto &id : m_order) {
        const auto &s = m_sessions[id];
        if (s.agentId == agentId) co_return ChatSession(s);
    }
    ChatSession session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.agentId = agentId;
    session.participantAgentIds = {agentId};
    session.createdAt = m_clock.now();
    m_order.append(session.id);
    m_sessions.insert(session.id, session);
    persist();
    co_return session;
}

// Here `rowid` is an index into the full list, and `before` is exclusive. With 10 messages and a
// limit of 4, the first page holds indexes 6 to 9 and gives 6 as `oldest`; the next holds 2 to 5;
// the last holds 0 and 1, with `hasOlder` false.
QCoro::Task<ChatMessagePage> ChatRepository::getMessagePage(QString sessionId, int limit,
                                                            std::optional<ChatMessagePosition> before) {
    const QList<Message> all = co_await getMessages(std::move(sessionId));
    const qsizetype end = before ? std::clamp<qsizetype>(before->rowid, 0, all.size()) : all.size();
    // A negative limit counts as 0 and gives an empty page, which has no `oldest` even though
    // `hasOlder` may be true.
    const qsizetype start = std::max<qsizetype>(0, end - std::max(0, limit));
    ChatMessagePage page;
    page.messages = all.mid(start, end - start);
    if (!page.messages.isEmpty()) page.oldest = ChatMessagePosition{0, start};
    page.hasOlder = start > 0;
    co_return page;
}

QCoro::Task<ChatMessagesBefore> ChatRepository::countMessagesBefore(QString sessionId,
                                                                    std::optional<ChatMessagePosition> before,
                                                                    int headSize) {
    const QList<Message> all = co_await getMessages(std::move(sessionId));
    const qsizetype end = before ? std::clamp<qsizetype>(before->rowid, 0, all.size()) : all.size();
    ChatMessagesBefore out;
    for (qsizetype i = 0; i < end; ++i) {
        if (!inChatHistory(all.at(i))) continue;
        // Counting goes on after the head is full: with 4 history messages before the position and
        // a `headSize` of 2, `counted` is 4 and `head` has the first 2.
        ++out.counted;
        if (out.head.size() < headSize) out.head.append(all.at(i));
    }
    co_return out;
}

// Whole pages are kept, so the result can hold more than was asked for. With a limit of 20 and 30
// wanted, pages with 15 and 18 history messages give 33 counted and 40 returned.
QCoro::Task<ChatMessagePage> ChatRepository::getConversationEnd(QString sessionId, int limit,
                                                                qsizetype historyWanted) {
    ChatMessagePage page = co_await getMessagePage(sessionId, limit, std::nullopt);
    qsizetype counted = std::count_if(page.messages.cbegin(), page.messages.cend(), inChatHistory);
    // The test of `oldest` ends the loop for empty pages: with a limit of 0 there is no position
    // to continue from, and `hasOlder` alone would keep it running.
    while (page.hasOlder && page.oldest && counted < historyWanted) {
        ChatMessagePage older = co_await getMessagePage(sessionId, limit, page.oldest);
        counted += std::count_if(older.messages.cbegin(), older.messages.cend(), inChatHistory);
        // The older page goes in front, which keeps the joined list oldest first.
        older.messages.append(page.messages);
        page.messages = std::move(older.messages);
        if (older.oldest) page.oldest = older.oldest;
        page.hasOlder = older.hasOlder && older.oldest;
    }
    co_return page;
}

QCoro::Task<QList<Message>> MockChatRepository::getMessages(QString sessionId) {
    ensureLoaded();
    co_return co_await m_database.loadMessages(sessionId);
}

QCoro::Task<ChatMessagePage> MockChatRepository::getMessagePage(QString sessionId, int limit,
                                                                std::optional<ChatMessagePosition> before) {
    ensureLoaded();
    co_return co_await m_database.loadMessagePage(std::move(sessionId), limit, before);
}

QCoro::Task<ChatMessagesBefore> MockChatRepository::countMessagesBefore(QString sessionId,
                                                                        std::optional<ChatMessagePosition> before,
                                                                        int headSize) {
    ensureLoaded();
    co_return co_await m_database.countMessagesBefore(std::move(sessionId), before, headSize);
}

QCoro::Task<ChatMessagePage> MockChatRepository::getConversationEnd(QString sessionId, int limit,
                                                                    qsizetype historyWanted) {
    ensureLoaded();
    co_return co_await m_database.loadConversationEnd(std::move(sessionId), limit, historyWanted);
}

QCoro::Task<> MockChatRepository::addMessage(QString sessionId, Message message) {
    ensureLoaded();
    if (!m_sessions.contains(sessionId)) co_return;
    // Read before the message is moved into the database call below.
    const bool typing = message.isTyping;
    // Handed to the database now (it stores in the order of the calls, off
    // this thread); the session's last activity is noted meanwhile. Nothing
    // of this object is used once the store is awaited: a restart may have
    // dropped the stores it refers to by then.
    QCoro::Task<> stored = m_database.appendMessage(sessionId, std::move(message));
    if (!typing) {
        m_sessions[sessionId].lastMessageAt = m_clock.now();
        persist();
    }
    co_await std::move(stored);
}

QCoro::Task<std::optional<QString>> MockChatRepository::agentIdForSession(QString sessionId) {
    ensureLoaded();
    // `constFind` leaves the map unchanged for an unknown id, where `operator[]` would insert an
    // empty session.
    const auto it = m_sessions.constFind(sessionId);
    if (it == m_sessions.constEnd()) co_return std::nullopt;
    co_return std::optional<QString>(it->agentId);
}

QCoro::Task<QList<ChatSearchHit>> MockChatRepository::searchMessages(QString query) {
    co_return co_await m_database.searchMessages(std::move(query));
}

// The repository keeps plain references to the three objects read here, so they must outlive its
// use of them.
const Provider<ChatRepository> chatRepositoryProvider{
    "chatRepository", perUser, [](Ref &ref) -> std::unique_ptr<ChatRepository> {
        return std::make_unique<MockChatRepository>(ref.read(jsonStoreProvider), ref.read(chatDatabaseProvider),
                                                    ref.read(clockProvider));
    }};

} // namespace corvanell
