#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A learned procedure as the compute backend returns it (what the chat needs).
struct EpisodicSkill {
    QString id;
    QString name;
    QString contentMd;
};

struct SkillHit {
    EpisodicSkill skill;
    double similarity = 0;
};

struct ToolCallSummary {
    QString name;
    QString inputSummary;
    QString outputSummary;
};

// What a turn asks the backend to learn a procedure from.
struct AutoGenerateRequest {
    QString userMessage;
    QString agentReply;
    QList<ToolCallSummary> toolCalls;
};

// The learned-procedure client of the compute backend ("/memory/skills/<agent
// id>", the id sent as one percent-encoded path segment). Never throws;
// neutral values when the backend is unavailable or a request fails.
class EpisodicSkillService {
public:
    explicit EpisodicSkillService(FastApiClient &api) : m_api(api) {}
    virtual ~EpisodicSkillService() = default;

    // POST ".../search" {"query" (trimmed), "limit": 3, "score_floor": 0.6}.
    virtual QCoro::Task<QList<SkillHit>> search(QString agentId, QString query);
    // POST ".../auto-generate"; true when the answer's "created" is true.
    virtual QCoro::Task<bool> autoGenerate(QString agentId, AutoGenerateRequest request);

private:
    FastApiClient &m_api;
};

inline const Provider<EpisodicSkillService> episodicSkillServiceProvider{"episodicSkillService", [](Ref &ref) {
    return std::make_unique<EpisodicSkillService>(ref.read(fastApiClientProvider));
}};

} // namespace corvanell
