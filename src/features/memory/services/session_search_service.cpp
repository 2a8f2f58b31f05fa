/*
 * Sends conversation turns to a backend, searches them there and deletes them again. indexTurn
 * posts a turn at once or, when that fails, writes it to a queue in the local database; each
 * successful post by indexTurn starts drainPending, which works through the queue. Turn content
 * passes through redactSecrets before it is posted or queued. Failed requests are logged and come
 * back as false or an empty list, so callers cannot tell an outage from a search without hits.
 */
#include "features/memory/services/session_search_service.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/memory/memory_log.h"
#include "features/memory/services/compute_backend_call.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace corvanell {

namespace {
const AppLogger sessionSearchServiceLog(lcMemory, "SessionSearch");
} // namespace

SessionHit SessionHit::fromJson(const QJsonObject &json) {
    SessionHit hit{requiredText(json, "id"), requiredText(json, "content"), std::nullopt, optionalText(json, "role"),
                   optionalText(json, "turn_id"), optionalText(json, "timestamp")};
    // A score that is missing or not a number stays unset instead of becoming 0, so callers can
    // tell "no score" from a low one.
    if (json.value(QStringLiteral("score")).isDouble()) hit.score = json.value(QStringLiteral("score")).toDouble();
    return hit;
}

// Unset fields are left out rather than written as null; the keys are those fromJson reads.
QJsonObject SessionHit::toJson() const {
    QJsonObject json{{"id", id}, {"content", content}};
    if (score) json.insert(QStringLiteral("score"), *score);
    if (role) json.insert(QStringLiteral("role"), *role);
    if (turnId) json.insert(QStringLiteral("turn_id"), *turnId);
    if (timestamp) json.insert(QStringLiteral("timestamp"), *timestamp);
    return json;
}

// Measured after trimming: "thanks!" has 7 characters and is not indexed.
bool isIndexableTurn(const QString &content, const QString &role) {
    return (role == u"user" || role == u"agent") && content.trimmed().size() >= 8;
}

bool shouldRetrieveSession(const QString &userText) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString trimmed = userText.trimmed();
    // Both limits must be met: "is it on ok" has four words but only 11 characters, and "please
    // summarise" has 16 characters but two words. "what did we decide" passes.
    return trimmed.size() >= 12 && trimmed.split(blanks, Qt::SkipEmptyParts).size() >= 4;
}

QString redactSecrets(const QString &text) {
    if (text.isEmpty()) return text;
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+"));
    // The token must have at least 16 characters, so ordinary text such as "bearer of good news"
    // is left alone.
    static const QRegularExpression bearer(QStringLiteral("Bearer\\s+[A-Za-z0-9._\\-+/=]{16,}"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Model-provider secret keys: "sk-", optionally "ant-", "proj-", "live-"
    // or "test-", then the key itself.
    static const QRegularExpression providerKey(QStringLiteral("sk-(?:ant-|proj-|live-|test-)?[A-Za-z0-9_-]{20,}"));
    // Cloud access key ids: "AKIA" and 16 upper-case letters or digits.
    static const QRegularExpression accessKey(QStringLiteral("AKIA[0-9A-Z]{16}"));
    QString out = text;
    // Replaced before the bearer pattern, so a JWT after "Bearer" keeps its more specific label.
    // The labels themselves match none of the patterns, so a queued turn can pass through here a
    // second time when it is posted.
    out.replace(jwt, QStringLiteral("[REDACTED_JWT]"));
    out.replace(bearer, QStringLiteral("Bearer [REDACTED]"));
    out.replace(providerKey, QStringLiteral("[REDACTED_KEY]"));
    out.replace(accessKey, QStringLiteral("[REDACTED_AWS_KEY]"));
    return out;
}

// Reduces a refused request and an exception to the same false, so callers need just one test to
// decide whether the turn must be kept.
QCoro::Task<bool> SessionSearchService::post(QString agentId, QString content, QString role, QDateTime timestamp,
                                             std::optional<QString> turnId) {
    try {
        OrderedJson body = OrderedJson::object();
        body["agent_id"] = agentId.toStdString();
        body["role"] = role.toStdString();
        body["content"] = redactSecrets(content.trimmed()).toStdString();
        if (turnId) body["turn_id"] = turnId->toStdString();
        body["timestamp"] = timestamp.toString(Qt::ISODateWithMs).toStdString();
        const HttpOutcomeOf sent =
            co_await postOrderedJson(m_api.http(), QStringLiteral("/memory/turns/store"), std::move(body));
        if (sent) co_return true;
        sessionSearchServiceLog.warning(QStringLiteral("indexTurn POST failed: ") + sent.failure().message());
    } catch (...) {  // counts as not posted
        sessionSearchServiceLog.error(QStringLiteral("indexTurn POST unexpected"), currentExceptionText());
    }
    co_return false;
}

// True means posted now. False covers both a turn that was refused as too short or of another
// role, which is not kept, and one that was queued for later.
QCoro::Task<bool> SessionSearchService::indexTurn(QString agentId, QString content, QString role, QDateTime timestamp,
                                                  std::optional<QString> turnId) {
    if (!isIndexableTurn(content, role)) co_return false;
    bool posted = false;
    // With the backend unavailable no request is tried and the turn goes straight to the queue.
    if (m_api.isAvailable()) posted = co_await post(agentId, content, role, timestamp, turnId);
    if (posted) {
        // A successful post shows that the backend can be reached, which is a good moment to send
        // what is waiting. It runs detached, so the caller does not wait for the backlog.
        detach(drainPending(), "SessionSearch");
        co_return true;
    }
    // Redacted before it is written: the queue never holds the secret itself.
    co_await m_database.enqueuePendingTurn(agentId, redactSecrets(content.trimmed()), role, timestamp, turnId);
    co_return false;
}

QCoro::Task<int> SessionSearchService::drainPending() {
    // Two overlapping drains would load the same rows and post them twice. The flag is tested and
    // set with no suspension in between, so a second call returns 0.
    if (m_draining || !m_api.isAvailable()) co_return 0;
    m_draining = true;
    int posted = 0;
    try {
        const QList<PendingTurn> turns = co_await m_database.loadPendingTurns();
        for (const PendingTurn &turn : turns) {
            // Converted to UTC so that the ISO text sent carries the Z suffix.
            const bool sent = co_await post(turn.agentId, turn.content, turn.role, turn.timestamp.toUTC(), turn.turnId);
            // Stops at the first failure instead of trying the rest against a failing backend.
            // With five turns queued and the third failing, two are deleted, the third has its
            // attempts raised, and three wait for the next drain.
            if (!sent) {
                co_await m_database.incrementPendingTurnAttempts(turn.id);
                break;
            }
            // Deleted only after the post succeeded, so an interruption in between leads to a
            // repeated post rather than a lost turn.
            co_await m_database.deletePendingTurn(turn.id);
            ++posted;
        }
    } catch (...) {  // the flag is cleared whatever ends the drain; the failure goes on to the caller
        m_draining = false;
        throw;
    }
    m_draining = false;
    if (posted > 0) sessionSearchServiceLog.info(QStringLiteral("Drained %1 pending L3 turn(s).").arg(posted));
    co_return posted;
}

QCoro::Task<QList<SessionHit>> SessionSearchService::search(QString agentId, int limit, QString query) {
    const QString trimmed = query.trimmed();
    // A blank query or an unavailable backend gives an empty list without a request.
    if (!m_api.isAvailable() || trimmed.isEmpty()) co_return QList<SessionHit>{};
    try {
        OrderedJson body = OrderedJson::object();
        body["agent_id"] = agentId.toStdString();
        body["query"] = trimmed.toStdString();
        body["limit"] = limit;
        const HttpOutcomeOf response =
            co_await postOrderedJson(m_api.http(), QStringLiteral("/memory/search"), std::move(body));
        if (!response) {
            sessionSearchServiceLog.warning(QStringLiteral("search failed: ") + response.failure().message());
            co_return QList<SessionHit>{};
        }
        const QJsonValue reply = computeReplyJson(*response);
        const QJsonValue list = reply.toObject().value(QStringLiteral("hits"));
        QList<SessionHit> hits;
        // A reply without a "hits" array counts as no hits and is not logged as an error.
        if (!list.isArray()) co_return hits;
        // Elements that are not objects are skipped, but an exception from fromJson reaches the
        // handler below and discards the hits already read.
        for (const auto &item : list.toArray())
            if (item.isObject()) hits.append(SessionHit::fromJson(item.toObject()));
        co_return hits;
    } catch (...) {  // a malformed reply gives no hits
        sessionSearchServiceLog.error(QStringLiteral("search unexpected"), currentExceptionText());
    }
    co_return QList<SessionHit>{};
}

// True only when the backend accepted the deletion. Deletions are not queued: after false, the
// caller has to ask again.
QCoro::Task<bool> SessionSearchService::deleteTurn(QString agentId, QString turnId) {
    if (!m_api.isAvailable()) co_return false;
    try {
        // Each id is encoded as its own path segment and the slash between them is added here.
        const HttpOutcomeOf sent = co_await m_api.http().fetch(HttpRequest::to(
            "DELETE", QStringLiteral("/memory/turns/") + computePathSegment(agentId) + u'/' + computePathSegment(turnId)));
        if (sent) co_return true;
        sessionSearchServiceLog.warning(QStringLiteral("deleteTurn failed: ") + sent.failure().message());
    } catch (...) {  // reported as not forgotten
        sessionSearchServiceLog.error(QStringLiteral("deleteTurn unexpected"), currentExceptionText());
    }
    co_return false;
}

QCoro::Task<bool> SessionSearchService::deleteAllTurns(QString agentId) {
    if (!m_api.isAvailable()) co_return false;
    try {
        // The same path without a turn id, which widens the deletion to all turns of the agent.
        const HttpOutcomeOf sent = co_await m_api.http().fetch(
            HttpRequest::to("DELETE", QStringLiteral("/memory/turns/") + computePathSegment(agentId)));
        if (sent) co_return true;
        sessionSearchServiceLog.warning(QStringLiteral("deleteAllTurns failed: ") + sent.failure().message());
    } catch (...) {  // reported as not forgotten
        sessionSearchServiceLog.error(QStringLiteral("deleteAllTurns unexpected"), currentExceptionText());
    }
    co_return false;
}

} // namespace corvanell
