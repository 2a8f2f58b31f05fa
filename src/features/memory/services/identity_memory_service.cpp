/*
 * Adds, lists and deletes an agent's identity facts over the backend's HTTP interface. Each
 * request first checks that the backend is available, then sends one call to a path built from the
 * encoded agent id. Failed replies and exceptions inside the try blocks are logged and turned into
 * an error text or false, so callers check the result instead of catching. Failure texts returned
 * to the caller may contain the reply body, while the warnings logged for failed requests use only
 * the error's message.
 */
#include "features/memory/services/identity_memory_service.h"

#include "core/utils/logger.h"
#include "features/memory/memory_log.h"
#include "features/memory/services/compute_backend_call.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvanell {

namespace {
const AppLogger identityMemoryServiceLog(lcMemory, "IdentityMem");
} // namespace

// A missing or null id or content becomes empty text, and a missing time stays unset. A member of
// another type throws, which listFactsDetailed turns into a failed listing.
IdentityFact IdentityFact::fromJson(const QJsonObject &json) {
    return {requiredText(json, "id"), requiredText(json, "content"), optionalText(json, "created_at"),
            optionalText(json, "updated_at")};
}

QJsonObject IdentityFact::toJson() const {
    // The times are written only when set, so fromJson reads an unset one back as unset.
    QJsonObject json{{"id", id}, {"content", content}};
    if (createdAt) json.insert(QStringLiteral("created_at"), *createdAt);
    if (updatedAt) json.insert(QStringLiteral("updated_at"), *updatedAt);
    return json;
}

// Names all facts of one agent: POST adds to it, GET lists it and DELETE wipes it. A single fact
// is addressed by adding its id as a further segment.
QString identityMemoryPath(const QString &agentId) {
    return QStringLiteral("/memory/identity/") + computePathSegment(agentId);
}

QCoro::Task<AddFactResult> IdentityMemoryService::addFact(QString agentId, QString content) {
    if (!m_api.isAvailable()) co_return AddFactResult{kUnavailable, false};
    // Trimmed before the check, so content made only of spaces is refused without a request, and
    // stored facts carry no outer whitespace.
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) co_return AddFactResult{QStringLiteral("Empty content"), false};
    try {
        QJsonObject body;
        body.insert(QStringLiteral("content"), trimmed);
        const HttpOutcomeOf sent =
            co_await m_api.http().fetch(HttpRequest::withJson("POST", identityMemoryPath(agentId), QJsonDocument(body)));
        if (!sent) {
            // This text can quote the backend's reply, so it goes to the caller and not into the
            // log line below.
            const QString text = computeFailureText(sent.failure());
            identityMemoryServiceLog.warning(QStringLiteral("addFact failed: ") + sent.failure().message());  // the body stays out
            co_return AddFactResult{text, false};
        }
        co_return AddFactResult{std::nullopt, true};
    } catch (...) {  // reported to the caller as the failed add
        // Reads the exception being handled, so it has to be called inside the catch block.
        const QString text = currentExceptionText();
        identityMemoryServiceLog.error(QStringLiteral("addFact unexpected"), text);
        co_return AddFactResult{text, false};
    }
}

// Returns the facts together with an error text, which lets a caller tell a failed request from an
// agent without facts.
QCoro::Task<FactListing> IdentityMemoryService::listFactsDetailed(QString agentId) {
    if (!m_api.isAvailable()) co_return FactListing{kUnavailable, {}};
    try {
        const HttpOutcomeOf response = co_await m_api.http().fetch(HttpRequest::to("GET", identityMemoryPath(agentId)));
        if (!response) {
            const QString text = computeFailureText(response.failure());
            identityMemoryServiceLog.warning(QStringLiteral("listFacts failed: ") + response.failure().message());  // the body stays out
            co_return FactListing{text, {}};
        }
        const QJsonValue body = computeReplyJson(*response);
        FactListing out;
        // An empty or null reply means no facts and is a success, so no error is set.
        if (body.isNull()) co_return out;
        if (!body.isArray()) throw std::runtime_error("the list of facts is not a JSON list");
        // Items that are not objects are skipped, but an object with a wrongly typed member
        // throws. The facts read so far are then dropped: with two good items and a bad third, the
        // caller gets an error and an empty list.
        for (const auto &item : body.toArray())
            if (item.isObject()) out.facts.append(IdentityFact::fromJson(item.toObject()));
        co_return out;
    } catch (...) {  // a malformed listing yields no facts at all
        const QString text = currentExceptionText();
        identityMemoryServiceLog.error(QStringLiteral("listFacts unexpected"), text);
        co_return FactListing{text, {}};
    }
}

// Drops the error text, so a failure looks like an empty list; use listFactsDetailed where that
// matters.
QCoro::Task<QList<IdentityFact>> IdentityMemoryService::listFacts(QString agentId) {
    co_return (co_await listFactsDetailed(std::move(agentId))).facts;
}

QCoro::Task<bool> IdentityMemoryService::deleteFact(QString agentId, QString factId) {
    if (!m_api.isAvailable()) co_return false;
    try {
        const HttpOutcomeOf sent = co_await m_api.http().fetch(
            HttpRequest::to("DELETE", identityMemoryPath(agentId) + u'/' + computePathSegment(factId)));
        if (sent) co_return true;
        identityMemoryServiceLog.warning(QStringLiteral("deleteFact failed: ") + sent.failure().message());
    } catch (...) {  // reported as not deleted
        identityMemoryServiceLog.error(QStringLiteral("deleteFact unexpected"), currentExceptionText());
    }
    co_return false;
}

// Sends one DELETE for the agent's whole path instead of deleting fact by fact. False also covers
// an unavailable backend, where nothing was sent; forgetAgentMemory then reports the facts as
// still kept.
QCoro::Task<bool> IdentityMemoryService::wipeAll(QString agentId) {
    if (!m_api.isAvailable()) co_return false;
    try {
        const HttpOutcomeOf sent = co_await m_api.http().fetch(HttpRequest::to("DELETE", identityMemoryPath(agentId)));
        if (sent) co_return true;
        identityMemoryServiceLog.warning(QStringLiteral("wipeAll failed: ") + sent.failure().message());
    } catch (...) {  // reported as not wiped
        identityMemoryServiceLog.error(QStringLiteral("wipeAll unexpected"), currentExceptionText());
    }
    co_return false;
}

} // namespace corvanell
