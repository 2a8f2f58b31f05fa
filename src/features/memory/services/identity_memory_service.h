#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One identity fact the compute backend keeps about the user for an agent.
// Dates stay the text the backend sent.
struct IdentityFact {
    QString id;
    QString content;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    // Throws std::runtime_error for a present member that is not text.
    static IdentityFact fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

struct AddFactResult {
    std::optional<QString> error;
    bool success = false;  // exactly when there is no error
};

// A listing: facts, or an error and no facts.
struct FactListing {
    std::optional<QString> error;
    QList<IdentityFact> facts;
};

// The agent's identity facts on the compute backend ("/memory/identity/<agent
// id>", ids sent as encoded path segments). Never throws: neutral values when
// the backend is unavailable or a request fails.
class IdentityMemoryService {
public:
    static inline const QString kUnavailable =
        QStringLiteral("Backend unavailable (no FASTAPI_URL or not signed in)");

    explicit IdentityMemoryService(FastApiClient &api) : m_api(api) {}
    virtual ~IdentityMemoryService() = default;

    // Posts {"content": trimmed text}; blank content sends nothing.
    virtual QCoro::Task<AddFactResult> addFact(QString agentId, QString content);
    virtual QCoro::Task<FactListing> listFactsDetailed(QString agentId);
    // The facts alone; empty on failure.
    virtual QCoro::Task<QList<IdentityFact>> listFacts(QString agentId);
    virtual QCoro::Task<bool> deleteFact(QString agentId, QString factId);
    virtual QCoro::Task<bool> wipeAll(QString agentId);

private:
    FastApiClient &m_api;
};

inline const Provider<IdentityMemoryService> identityMemoryServiceProvider{"identityMemoryService", [](Ref &ref) {
    return std::make_unique<IdentityMemoryService>(ref.read(fastApiClientProvider));
}};

// The path of an agent's identity facts, the id as one encoded segment.
QString identityMemoryPath(const QString &agentId);

} // namespace corvanell
