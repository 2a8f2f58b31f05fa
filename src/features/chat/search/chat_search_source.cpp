/*
 * Answers the chat search from two stores: message hits come from the chat database, and a
 * session's agent comes from the JSON session list, decoded anew for each look-up. The provider at
 * the end builds the source from the container's database and store.
 */
#include "features/chat/search/chat_search_source.h"

#include "core/storage/json_store.h"

#include <QJsonObject>
#include <stdexcept>

namespace corvanell {

namespace {
struct SessionAgent {
    QString id;
    QString agentId;
    static SessionAgent fromJson(const QJsonObject &o) {
        const QJsonValue id = o.value(QStringLiteral("id"));
        const QJsonValue agentId = o.value(QStringLiteral("agentId"));
        // Checked by hand because `toString()` would turn a missing or non-text value into an
        // empty string without complaint.
        if (!id.isString() || !agentId.isString()) throw std::runtime_error("id and agentId must be text");
        return {id.toString(), agentId.toString()};
    }
};
} // namespace

StoredChatSearchSource::StoredChatSearchSource(std::shared_ptr<ChatDatabase> database, std::shared_ptr<JsonStore> store)
    : m_database(std::move(database)), m_store(std::move(store)) {}

QCoro::Task<QList<ChatSearchHit>> StoredChatSearchSource::searchMessages(QString query) {
    // The copy lives in the coroutine's frame, so the database outlasts the wait even if this
    // object is destroyed meanwhile.
    const std::shared_ptr<ChatDatabase> database = m_database;
    QList<ChatSearchHit> hits = co_await database->searchMessages(std::move(query));
    co_return hits;
}

QCoro::Task<std::optional<QString>> StoredChatSearchSource::agentIdForSession(QString sessionId) {
    const QList<SessionAgent> sessions =
        m_store->loadList(QString::fromLatin1(kSessionsKey), &SessionAgent::fromJson);
    // A later record with the same id replaces an earlier one.
    std::optional<QString> agentId;
    for (const SessionAgent &s : sessions) {
        // No early exit: the loop must reach the last matching record.
        if (s.id == sessionId) agentId = s.agentId;
    }
    co_return agentId;
}

const Provider<ChatSearchSource> chatSearchSourceProvider{"chatSearchSource", [](Ref &ref) -> std::unique_ptr<ChatSearchSource> {
    Container &c = ref.container();
    ref.read(chatDatabaseProvider);
    ref.read(jsonStoreProvider);
    return std::make_unique<StoredChatSearchSource>(c.hold(chatDatabaseProvider), c.hold(jsonStoreProvider));
}};

} // namespace corvanell
