#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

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
    explicit SessionSearchService(FastApiClient &api) : m_api(api) {}
    virtual ~SessionSearchService() = default;

    // Posts {"agent_id", "query" (trimmed), "limit"} to "/memory/search"; the
    // hits, or empty when unavailable, for a blank query, or on failure.
    virtual QCoro::Task<QList<SessionHit>> search(QString agentId, int limit, QString query);

private:
    FastApiClient &m_api;
};

inline const Provider<SessionSearchService> sessionSearchServiceProvider{"sessionSearchService", [](Ref &ref) {
    return std::make_unique<SessionSearchService>(ref.read(fastApiClientProvider));
}};

} // namespace corvanell
