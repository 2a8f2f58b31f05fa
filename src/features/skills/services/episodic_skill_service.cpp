/*
 * Talks to the compute backend about learned procedures and turns its JSON replies into
 * EpisodicSkill values. Each request method first checks that the backend is available and builds
 * its path with skillsPath. A failed exchange is logged as a warning and an exception as an error,
 * and both end in the method's neutral value. Parsing helpers throw on malformed data and rely on
 * the catch blocks of the request methods to contain it.
 */
#include "features/skills/services/episodic_skill_service.h"

#include "core/utils/logger.h"
#include "features/memory/services/compute_backend_call.h"
#include "features/memory/services/session_search_service.h"
#include "features/skills/skills_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace corvanell {

namespace {
const AppLogger episodicSkillServiceLog(lcSkills, "EpisodicSkill");

// The id must stay a single path segment: appended raw, one with a slash in it would address a
// different path.
QString skillsPath(const QString &agentId) { return QStringLiteral("/memory/skills/") + computePathSegment(agentId); }

// A failed exchange is logged as a warning; anything else (a reply of an
// unexpected shape) as an error.
void logFailure(const char *operation, const HttpError &error) {
    episodicSkillServiceLog.warning(QLatin1String(operation) + QStringLiteral(" failed: ") + error.message());
}
// For use inside a catch block, since it reports the exception being handled there.
void logFailure(const char *operation) {
    episodicSkillServiceLog.error(QLatin1String(operation) + QStringLiteral(" unexpected"), currentExceptionText());
}

// Absent or null counts as 0 and any other non-number throws. A fraction is cut towards zero, so
// 2.9 gives 2 and -2.9 gives -2. The value goes through clampedInt64 because a plain cast of a
// double outside the qint64 range is undefined in C++.
qint64 integer(const QJsonObject &json, const char *key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return 0;
    if (!value.isDouble()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return clampedInt64(std::trunc(value.toDouble()));
}
} // namespace

EpisodicSkill EpisodicSkill::fromJson(const QJsonObject &json) {
    EpisodicSkill s;
    s.id = requiredText(json, "id");
    s.agentId = requiredText(json, "agent_id");
    s.name = requiredText(json, "name");
    s.contentMd = requiredText(json, "content_md");
    s.triggerPhrase = optionalText(json, "trigger_phrase");
    // Anything but a list leaves toolsUsed unset, while an empty list sets it to an empty one, so
    // the two cases stay distinguishable. Entries that are not text are dropped: ["read", 5] keeps
    // "read" alone.
    if (const QJsonValue tools = json.value(QStringLiteral("tools_used")); tools.isArray()) {
        QStringList names;
        for (const auto &t : tools.toArray())
            if (t.isString()) names << t.toString();
        s.toolsUsed = names;
    }
    s.successCriteria = optionalText(json, "success_criteria");
    s.score = integer(json, "score");
    s.correctionsCount = integer(json, "corrections_count");
    s.lastUsedAt = optionalText(json, "last_used_at");
    s.createdAt = optionalText(json, "created_at");
    s.updatedAt = optionalText(json, "updated_at");
    // Stricter than tools_used: a text or a list here throws and rejects the whole skill, while
    // absent or null leaves the object empty.
    const QJsonValue metadata = json.value(QStringLiteral("metadata"));
    if (metadata.isObject()) s.metadata = metadata.toObject();
    else if (!metadata.isUndefined() && !metadata.isNull()) throw std::runtime_error("\"metadata\" is not an object");
    return s;
}

QJsonObject AutoGenerateRequest::toJson() const {
    QJsonArray calls;
    for (const auto &c : toolCalls)
        calls.append(QJsonObject{{"name", c.name},
                                 {"input_summary", redactSecrets(c.inputSummary)},
                                 {"output_summary", redactSecrets(c.outputSummary)}});
    return {{"user_message", redactSecrets(userMessage)}, {"agent_reply", redactSecrets(agentReply)}, {"tool_calls", calls}};
}

// The id is taken by value so that the coroutine owns it while suspended; a reference could dangle
// once the caller moves on.
QCoro::Task<QList<EpisodicSkill>> EpisodicSkillService::listSkills(QString agentId) {
    if (!m_api.isAvailable()) co_return QList<EpisodicSkill>{};
    try {
        const HttpOutcomeOf response = co_await m_api.http().fetch(HttpRequest::to("GET", skillsPath(agentId)));
        if (!response) {
            logFailure("listSkills", response.failure());
            co_return QList<EpisodicSkill>{};
        }
        const QJsonValue body = computeReplyJson(*response);
        QList<EpisodicSkill> skills;
        // A null body is a normal answer meaning no procedures and is not logged; any other body
        // that is not a list throws into the catch below.
        if (body.isNull()) co_return skills;
        if (!body.isArray()) throw std::runtime_error("the list of procedures is not a JSON list");
        // Items that are not objects are skipped, but an object that fromJson rejects throws out
        // of the loop, so the result is then empty rather than partly filled.
        for (const auto &item : body.toArray())
            if (item.isObject()) skills.append(EpisodicSkill::fromJson(item.toObject()));
        co_return skills;
    } catch (...) {  // no procedures
        logFailure("listSkills");
    }
    co_return QList<EpisodicSkill>{};
}

QCoro::Task<QList<SkillHit>> EpisodicSkillService::search(QString agentId, QString query) {
    // Trimming comes before the emptiness test so that a query of spaces alone counts as blank.
    const QString trimmed = query.trimmed();
    if (!m_api.isAvailable() || trimmed.isEmpty()) co_return QList<SkillHit>{};
    try {
        OrderedJson request = OrderedJson::object();
        request["query"] = redactSecrets(trimmed).toStdString();
        request["limit"] = 3;
        request["score_floor"] = 0.6;
        const HttpOutcomeOf response =
            co_await postOrderedJson(m_api.http(), skillsPath(agentId) + QStringLiteral("/search"), request);
        if (!response) {
            logFailure("search", response.failure());
            co_return QList<SkillHit>{};
        }
        const QJsonValue body = computeReplyJson(*response);
        QList<SkillHit> hits;
        // toObject gives an empty object for any other kind of body, so a reply without a "hits"
        // list yields no hits and no log entry.
        const QJsonValue list = body.toObject().value(QStringLiteral("hits"));
        if (!list.isArray()) co_return hits;
        for (const auto &item : list.toArray()) {
            if (!item.isObject()) continue;
            const QJsonObject hit = item.toObject();
            // A hit without a skill object is still returned with its similarity, so callers must
            // be ready for an empty id. The similarity is 0 when it is missing or not a number.
            SkillHit out;
            if (hit.value(QStringLiteral("skill")).isObject())
                out.skill = EpisodicSkill::fromJson(hit.value(QStringLiteral("skill")).toObject());
            out.similarity = hit.value(QStringLiteral("similarity")).toDouble();
            hits.append(out);
        }
        co_return hits;
    } catch (...) {  // no procedures for this turn
        logFailure("search");
    }
    co_return QList<SkillHit>{};
}

QCoro::Task<std::optional<EpisodicSkill>> EpisodicSkillService::scoreSkill(QString agentId, QString skillId, int delta,
                                                                           bool correction) {
    if (!m_api.isAvailable()) co_return std::nullopt;
    try {
        OrderedJson request = OrderedJson::object();
        request["delta"] = delta;
        request["correction"] = correction;
        const HttpOutcomeOf response = co_await postOrderedJson(
            m_api.http(), skillsPath(agentId) + u'/' + computePathSegment(skillId) + QStringLiteral("/score"), request);
        if (!response) {
            logFailure("scoreSkill", response.failure());
            co_return std::nullopt;
        }
        const QJsonValue body = computeReplyJson(*response);
        // Callers get the same empty result for a null body as for a failed request; only the log
        // differs.
        if (body.isNull()) co_return std::nullopt;
        if (!body.isObject()) throw std::runtime_error("the scored procedure is not a JSON object");
        co_return EpisodicSkill::fromJson(body.toObject());
    } catch (...) {  // no updated procedure
        logFailure("scoreSkill");
    }
    co_return std::nullopt;
}

QCoro::Task<bool> EpisodicSkillService::autoGenerate(QString agentId, AutoGenerateRequest request) {
    if (!m_api.isAvailable()) co_return false;
    try {
        const HttpOutcomeOf response = co_await m_api.http().fetch(HttpRequest::withJson(
            "POST", skillsPath(agentId) + QStringLiteral("/auto-generate"), QJsonDocument(request.toJson())));
        if (!response) {
            logFailure("autoGenerate", response.failure());
            co_return false;
        }
        const QJsonValue body = computeReplyJson(*response);
        // Only the JSON value true counts: 1, "true", a missing member or a body that is not an
        // object compare unequal and give false.
        co_return body.toObject().value(QStringLiteral("created")) == QJsonValue(true);
    } catch (...) {  // reported as not created
        logFailure("autoGenerate");
    }
    co_return false;
}

QCoro::Task<bool> EpisodicSkillService::deleteSkill(QString agentId, QString skillId) {
    if (!m_api.isAvailable()) co_return false;
    try {
        const HttpOutcomeOf sent =
            co_await m_api.http().fetch(HttpRequest::to("DELETE", skillsPath(agentId) + u'/' + computePathSegment(skillId)));
        // The outcome alone decides; the reply body is not read. Both failure paths fall through
        // to the final false.
        if (sent) co_return true;
        logFailure("deleteSkill", sent.failure());
    } catch (...) {  // reported as not deleted
        logFailure("deleteSkill");
    }
    co_return false;
}

} // namespace corvanell
