#include "features/skills/services/episodic_skill_service.h"

#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace corvanell {

namespace {
const AppLogger log("EpisodicSkill");

QString skillsPath(const QString &agentId, const char *tail) {
    return QStringLiteral("/memory/skills/") + QString::fromLatin1(QUrl::toPercentEncoding(agentId)) +
           QLatin1String(tail);
}

void logFailure(const char *operation) {
    try {
        throw;
    } catch (const HttpError &error) {
        log.warning(QLatin1String(operation) + QStringLiteral(" failed: ") + error.message());
    } catch (...) {  // only sorts the failure being handled for the log
        log.error(QLatin1String(operation) + QStringLiteral(" failed: ") + currentExceptionText());
    }
}
} // namespace

QCoro::Task<QList<SkillHit>> EpisodicSkillService::search(QString agentId, QString query) {
    QList<SkillHit> hits;
    const QString trimmed = query.trimmed();
    if (!m_api.isAvailable() || trimmed.isEmpty()) co_return hits;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("query"), trimmed);
        body.insert(QStringLiteral("limit"), 3);
        body.insert(QStringLiteral("score_floor"), 0.6);
        const HttpResponse response = co_await m_api.http().post(skillsPath(agentId, "/search"), QJsonDocument(body));
        const QJsonValue list = response.json().object().value(QStringLiteral("hits"));
        if (!list.isArray()) co_return hits;
        for (const auto &item : list.toArray()) {
            if (!item.isObject()) continue;
            const QJsonObject hit = item.toObject();
            SkillHit out;
            const QJsonObject skill = hit.value(QStringLiteral("skill")).toObject();
            out.skill.id = skill.value(QStringLiteral("id")).toString();
            out.skill.name = skill.value(QStringLiteral("name")).toString();
            out.skill.contentMd = skill.value(QStringLiteral("content_md")).toString();
            out.similarity = hit.value(QStringLiteral("similarity")).toDouble();
            hits.append(out);
        }
    } catch (...) {  // learned procedures are optional to a turn: none found
        logFailure("search");
        hits.clear();
    }
    co_return hits;
}

QCoro::Task<bool> EpisodicSkillService::autoGenerate(QString agentId, AutoGenerateRequest request) {
    if (!m_api.isAvailable()) co_return false;
    try {
        QJsonArray calls;
        for (const auto &c : request.toolCalls) {
            QJsonObject call;
            call.insert(QStringLiteral("name"), c.name);
            call.insert(QStringLiteral("input_summary"), c.inputSummary);
            call.insert(QStringLiteral("output_summary"), c.outputSummary);
            calls.append(call);
        }
        QJsonObject body;
        body.insert(QStringLiteral("user_message"), request.userMessage);
        body.insert(QStringLiteral("agent_reply"), request.agentReply);
        body.insert(QStringLiteral("tool_calls"), calls);
        const HttpResponse response =
            co_await m_api.http().post(skillsPath(agentId, "/auto-generate"), QJsonDocument(body));
        co_return response.json().object().value(QStringLiteral("created")) == QJsonValue(true);
    } catch (...) {  // reported as not created (false)
        logFailure("autoGenerate");
    }
    co_return false;
}

} // namespace corvanell
