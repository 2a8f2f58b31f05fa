#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One identity fact the compute backend keeps about the user for an agent.
struct IdentityFact {
    QString id;
    QString content;
};

struct AddFactResult {
    std::optional<QString> error;
    bool success = false;
};

// The agent's identity facts on the compute backend. Never throws.
class IdentityMemoryService {
public:
    explicit IdentityMemoryService(FastApiClient &api) : m_api(api) {}
    virtual ~IdentityMemoryService() = default;

    // Posts {"content": trimmed text} to "/memory/identity/<agent id>".
    virtual QCoro::Task<AddFactResult> addFact(QString agentId, QString content);
    // The agent's facts in the backend's order; empty when unavailable or on failure.
    virtual QCoro::Task<QList<IdentityFact>> listFacts(QString agentId);

private:
    FastApiClient &m_api;
};

inline const Provider<IdentityMemoryService> identityMemoryServiceProvider{"identityMemoryService", [](Ref &ref) {
    return std::make_unique<IdentityMemoryService>(ref.read(fastApiClientProvider));
}};

// The path of an agent's identity facts, the id as one encoded segment.
QString identityMemoryPath(const QString &agentId);

} // namespace corvanell
