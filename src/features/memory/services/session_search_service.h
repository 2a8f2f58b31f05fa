#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"
#include "core/storage/chat_database.h"

#include <QDateTime>

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One hit of the search over an agent's past conversation.
struct SessionHit {
    QString content;
    std::optional<double> score;
    std::optional<QString> role;
};

// Semantic search over the indexed turns on the compute backend. Never throws.
class SessionSearchService {
public:
    explicit SessionSearchService(FastApiClient &api, ChatDatabase *queue = nullptr) : m_api(api), m_queue(queue) {}
    virtual ~SessionSearchService() = default;

    // Posts {"agent_id", "query" (trimmed), "limit"} to "/memory/search"; the
    // hits, or empty when unavailable, for a blank query, or on failure.
    virtual QCoro::Task<QList<SessionHit>> search(QString agentId, int limit, QString query);

    // Takes a "user" or "agent" turn whose trimmed content has at least 8
    // characters into the chat database's queue of turns to index; the
    // indexer sends queued turns (with secrets redacted) when the compute
    // backend is reachable. Completes with whether the turn was posted now
    // (never, here). Never throws.
    virtual QCoro::Task<bool> indexTurn(QString agentId, QString content, QString role, QDateTime timestamp,
                                        std::optional<QString> turnId = std::nullopt);

private:
    FastApiClient &m_api;
    ChatDatabase *m_queue = nullptr;
};

inline const Provider<SessionSearchService> sessionSearchServiceProvider{"sessionSearchService", [](Ref &ref) {
    return std::make_unique<SessionSearchService>(ref.read(fastApiClientProvider), &ref.read(chatDatabaseProvider));
}};

} // namespace corvanell
