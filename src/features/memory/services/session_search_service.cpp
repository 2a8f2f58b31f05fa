#include "features/memory/services/session_search_service.h"

#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvanell {

namespace {
const AppLogger log("SessionSearch");
}

QCoro::Task<QList<SessionHit>> SessionSearchService::search(QString agentId, int limit, QString query) {
    QList<SessionHit> hits;
    const QString trimmed = query.trimmed();
    if (!m_api.isAvailable() || trimmed.isEmpty()) co_return hits;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("agent_id"), agentId);
        body.insert(QStringLiteral("query"), trimmed);
        body.insert(QStringLiteral("limit"), limit);
        const HttpResponse response = co_await m_api.http().post(QStringLiteral("/memory/search"), QJsonDocument(body));
        const QJsonValue list = response.json().object().value("hits");
        if (!list.isArray()) co_return hits;
        for (const auto &item : list.toArray()) {
            const QJsonObject hit = item.toObject();
            if (!hit.value("content").isString()) continue;
            SessionHit out{hit.value("content").toString(), std::nullopt, std::nullopt};
            if (hit.value("score").isDouble()) out.score = hit.value("score").toDouble();
            if (hit.value("role").isString()) out.role = hit.value("role").toString();
            hits.append(std::move(out));
        }
    } catch (...) {  // past-conversation search is optional to a turn: no hits
        log.warning(QStringLiteral("search failed: ") + currentExceptionText());
        hits.clear();
    }
    co_return hits;
}

QCoro::Task<bool> SessionSearchService::indexTurn(QString agentId, QString content, QString role, QDateTime timestamp,
                                                  std::optional<QString> turnId) {
    if (role != QStringLiteral("user") && role != QStringLiteral("agent")) co_return false;
    const QString trimmed = content.trimmed();
    if (trimmed.size() < 8 || !m_queue) co_return false;
    try {
        co_await m_queue->enqueuePendingTurn(agentId, trimmed, role, timestamp.toUTC(), turnId);
    } catch (...) {  // indexing is best effort: the chat message itself is stored
        log.warning(QStringLiteral("indexTurn failed: ") + currentExceptionText());
    }
    co_return false;
}

} // namespace corvanell
