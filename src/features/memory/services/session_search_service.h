#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"
#include "core/storage/chat_database.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One hit of the search over an agent's past conversation, as the compute
// backend sends it (the timestamp stays its text).
struct SessionHit {
    QString id;
    QString content;
    std::optional<double> score;
    std::optional<QString> role;
    std::optional<QString> turnId;
    std::optional<QString> timestamp;

    // Throws std::runtime_error for a present text member that is not text.
    static SessionHit fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// A "user" or "agent" turn whose trimmed content has at least 8 characters.
bool isIndexableTurn(const QString &content, const QString &role);
// Whether a user message is worth searching past conversation for: at least
// 12 characters and 4 words once trimmed.
bool shouldRetrieveSession(const QString &userText);
// The text with secrets replaced by fixed markers, in this order: JSON web
// tokens, bearer credentials, model-provider API keys, cloud access key ids.
QString redactSecrets(const QString &text);

// Indexes chat turns on the compute backend and searches them. A turn that
// cannot be posted waits, redacted, in the chat database's queue; the queue
// is sent after the next post that succeeds, oldest first, 25 at most per
// drain, stopping at the first failure, one drain at a time. Never throws
// (except a drain whose database layer throws).
class SessionSearchService {
public:
    static constexpr double kHitFloor = 0.7;

    SessionSearchService(FastApiClient &api, ChatDatabase &database) : m_api(api), m_database(database) {}
    virtual ~SessionSearchService() = default;

    // True when the turn was posted now; false when it was not indexable or
    // was queued instead.
    virtual QCoro::Task<bool> indexTurn(QString agentId, QString content, QString role, QDateTime timestamp,
                                        std::optional<QString> turnId = std::nullopt);
    // The queued turns posted and removed; 0 when another drain runs or the
    // backend is unavailable.
    virtual QCoro::Task<int> drainPending();
    // Posts {"agent_id", "query" (trimmed), "limit"} to "/memory/search".
    virtual QCoro::Task<QList<SessionHit>> search(QString agentId, int limit, QString query);
    // Forgets one indexed turn (a hit's id).
    virtual QCoro::Task<bool> deleteTurn(QString agentId, QString turnId);
    // Forgets every indexed turn of the agent (DELETE "/memory/turns/<agent>").
    virtual QCoro::Task<bool> deleteAllTurns(QString agentId);

    bool isDraining() const { return m_draining; }

private:
    QCoro::Task<bool> post(QString agentId, QString content, QString role, QDateTime timestamp,
                           std::optional<QString> turnId);

    FastApiClient &m_api;
    ChatDatabase &m_database;
    bool m_draining = false;
};

inline const Provider<SessionSearchService> sessionSearchServiceProvider{"sessionSearchService", [](Ref &ref) {
    return std::make_unique<SessionSearchService>(ref.read(fastApiClientProvider), ref.read(chatDatabaseProvider));
}};

} // namespace corvanell
