/*
 * Puts known sessions and messages straight into the container's stores, so that a chat search has
 * fixed content to find. Calls that touch storage block in `await` until the work is done.
 * `prepare` comes first, then `addSession`, whose id is passed to `addMessage`; without a
 * container they do nothing.
 */
#include "support/chat_search_fixture.h"

#include "core/di/container.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/search/chat_search_notifier.h"
#include "support/async.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace corvanell::test {

void ChatSearchFixture::prepare() {
    if (!m_container) return;
    auto &db = m_container->read(chatDatabaseProvider);
    if (!db.isOpen()) await(db.open());
    await(db.deleteAll());
    await(m_container->read(localStorageProvider).remove(MockChatRepository::kStorageKey));
    // Invalidated only after both stores are empty, so what is built next cannot pick up the old
    // chats.
    m_container->invalidate(chatRepositoryProvider);
    m_container->invalidate(chatSearchProvider);
}

QString ChatSearchFixture::addSession(const QString &agentId) {
    if (!m_container) return {};
    return await(m_container->read(chatRepositoryProvider).getOrCreateSession(agentId)).id;
}

void ChatSearchFixture::addMessage(const QString &sessionId, const QString &content, const QString &role,
                                   int minutesAgo) {
    if (!m_container) return;
    Message m;
    // `prepare` does not reset the counter, so ids stay unique over the fixture's life.
    m.id = QStringLiteral("fixture-%1").arg(++m_messages);
    m.content = content;
    // Any text other than exactly "user" becomes an agent message.
    m.role = role == QLatin1String("user") ? MessageRole::user : MessageRole::agent;
    m.timestamp = QDateTime::currentDateTime().addSecs(-60LL * minutesAgo);
    await(m_container->read(chatDatabaseProvider).appendMessage(sessionId, m));
}

int ChatSearchFixture::searchesStarted() const {
    return m_container ? int(m_container->read(chatSearchProvider).searchesStarted()) : 0;
}

} // namespace corvanell::test
