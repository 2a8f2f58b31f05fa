#include "support/chat_search_fixture.h"

#include "core/di/container.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "features/chat/search/chat_search_notifier.h"
#include "features/chat/search/chat_search_source.h"
#include "support/async.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace corvanell::test {

namespace {
const QString kSessionsKey = QString::fromLatin1(StoredChatSearchSource::kSessionsKey);
}

void ChatSearchFixture::prepare() {
    if (!m_container) return;
    auto &db = m_container->read(chatDatabaseProvider);
    if (!db.isOpen()) await(db.open());
    await(db.deleteAll());
    await(m_container->read(localStorageProvider).remove(kSessionsKey));
    m_container->invalidate(chatSearchProvider);
}

QString ChatSearchFixture::addSession(const QString &agentId) {
    if (!m_container) return {};
    auto &storage = m_container->read(localStorageProvider);
    QJsonArray list = QJsonDocument::fromJson(storage.getString(kSessionsKey).value_or(QString()).toUtf8()).array();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    list.append(QJsonObject{{"id", id}, {"agentId", agentId}, {"participantAgentIds", QJsonArray{agentId}},
                            {"createdAt", QDateTime::currentMSecsSinceEpoch()}, {"lastMessageAt", QJsonValue()}});
    await(storage.setString(kSessionsKey, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))));
    return id;
}

void ChatSearchFixture::addMessage(const QString &sessionId, const QString &content, const QString &role,
                                   int minutesAgo) {
    if (!m_container) return;
    Message m;
    m.id = QStringLiteral("fixture-%1").arg(++m_messages);
    m.content = content;
    m.role = role == QLatin1String("user") ? MessageRole::user : MessageRole::agent;
    m.timestamp = QDateTime::currentDateTime().addSecs(-60LL * minutesAgo);
    await(m_container->read(chatDatabaseProvider).appendMessage(sessionId, m));
}

int ChatSearchFixture::searchesStarted() const {
    return m_container ? int(m_container->read(chatSearchProvider).searchesStarted()) : 0;
}

} // namespace corvanell::test
