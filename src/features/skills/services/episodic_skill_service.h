#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A learned procedure as the compute backend returns it; dates stay the
// text it sent.
struct EpisodicSkill {
    QString id;
    QString agentId;
    QString name;
    QString contentMd;
    std::optional<QString> triggerPhrase;
    std::optional<QStringList> toolsUsed;
    std::optional<QString> successCriteria;
    qint64 score = 0;
    qint64 correctionsCount = 0;
    std::optional<QString> lastUsedAt;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    QJsonObject metadata;

    // Throws std::runtime_error for a present member of the wrong type.
    static EpisodicSkill fromJson(const QJsonObject &json);
};

// One search result: the procedure alone (an empty one when the hit has none).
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

    // {"user_message", "agent_reply", "tool_calls": [{"name", "input_summary",
    // "output_summary"}]}, every text redacted like an indexed turn.
    QJsonObject toJson() const;
};

// The learned-procedure client of the compute backend ("/memory/skills/<agent
// id>", ids sent as encoded path segments). Never throws; neutral values
// (empty list, none, false) when the backend is unavailable or a request fails.
class EpisodicSkillService {
public:
    explicit EpisodicSkillService(FastApiClient &api) : m_api(api) {}
    virtual ~EpisodicSkillService() = default;

    virtual QCoro::Task<QList<EpisodicSkill>> listSkills(QString agentId);
    // POST ".../search" {"query" (trimmed, redacted), "limit": 3, "score_floor": 0.6};
    // a blank query sends nothing.
    virtual QCoro::Task<QList<SkillHit>> search(QString agentId, QString query);
    // POST ".../<skill id>/score" {"delta", "correction"}; the updated procedure.
    virtual QCoro::Task<std::optional<EpisodicSkill>> scoreSkill(QString agentId, QString skillId, int delta,
                                                                 bool correction);
    // POST ".../auto-generate"; true when the answer's "created" is true.
    virtual QCoro::Task<bool> autoGenerate(QString agentId, AutoGenerateRequest request);
    virtual QCoro::Task<bool> deleteSkill(QString agentId, QString skillId);

private:
    FastApiClient &m_api;
};

inline const Provider<EpisodicSkillService> episodicSkillServiceProvider{"episodicSkillService", [](Ref &ref) {
    return std::make_unique<EpisodicSkillService>(ref.read(fastApiClientProvider));
}};

} // namespace corvanell
