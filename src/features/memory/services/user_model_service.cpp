/*
 * Talks to the backend about the user model: reads it, refreshes it from recent turns, dismisses
 * one entry or deletes it whole. The requests share one pattern: return early when the backend is
 * unavailable, log a failed response as a warning, and turn any exception into the method's own
 * failure value after logging it as an error. Replies carrying a model are decoded by
 * UserModelState::fromJson, and outgoing turns pass through RefreshTurn::toJson, which redacts
 * them.
 */
#include "features/memory/services/user_model_service.h"

#include "core/utils/logger.h"
#include "features/memory/memory_log.h"
#include "features/memory/services/compute_backend_call.h"
#include "features/memory/services/session_search_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace corvanell {

namespace {
const AppLogger userModelServiceLog(lcMemory, "UserModel");
const QString kPath = QStringLiteral("/memory/user-model");
} // namespace

// Entries that are not text are skipped one by one: a section holding "a", 3 and "b" gives "a" and
// "b".
QStringList UserModelState::stringList(const QString &section) const {
    QStringList out;
    const auto value = conclusions.value(section);
    if (!value.isArray()) return out;
    for (const auto &item : value.toArray())
        if (item.isString()) out.append(item.toString());
    return out;
}

// Members of the wrong type leave the defaults in place instead of failing, so an empty object
// decodes to the empty state.
UserModelState UserModelState::fromJson(const QJsonObject &json) {
    UserModelState s;
    if (json.value(QStringLiteral("conclusions")).isObject())
        s.conclusions = json.value(QStringLiteral("conclusions")).toObject();
    const auto version = json.value(QStringLiteral("version"));
    if (version.isDouble()) s.version = clampedInt64(version.toDouble());
    s.lastUpdatedAt = optionalText(json, "last_updated_at");
    // Only a JSON true counts; 1 or the text "true" leaves it false.
    s.exists = json.value(QStringLiteral("exists")) == QJsonValue(true);
    return s;
}

// Redaction happens while the request is built, so the turn in memory keeps its original text.
QJsonObject RefreshTurn::toJson() const {
    return {{"role", role},
            {"content", redactSecrets(content)},
            {"agent_name", agentName ? QJsonValue(*agentName) : QJsonValue(QJsonValue::Null)},
            {"timestamp", timestamp}};
}

// Comparing text gives time order only if all the stamps share one format and zone. The stable
// sort keeps turns with equal stamps in their incoming order, and the cut must follow it: of 42
// turns the 12 oldest go.
QList<RefreshTurn> newestRefreshTurns(QList<RefreshTurn> turns) {
    std::stable_sort(turns.begin(), turns.end(),
                     [](const RefreshTurn &a, const RefreshTurn &b) { return a.timestamp > b.timestamp; });
    if (turns.size() > 30) turns.resize(30);
    return turns;
}

QCoro::Task<UserModelState> UserModelService::fetch() {
    if (!m_api.isAvailable()) co_return UserModelState{};
    try {
        const HttpOutcomeOf response = co_await m_api.http().fetch(HttpRequest::to("GET", kPath));
        if (!response) {
            userModelServiceLog.warning(QStringLiteral("fetch failed: ") + response.failure().message());
            co_return UserModelState{};
        }
        const QJsonValue body = computeReplyJson(*response);
        // A null body means there is no model and is not logged, while any other non-object throws
        // into the handler below. Callers get the empty state either way.
        if (body.isNull()) co_return UserModelState{};
        if (!body.isObject()) throw std::runtime_error("the user model is not a JSON object");
        co_return UserModelState::fromJson(body.toObject());
    } catch (...) {  // no model
        userModelServiceLog.error(QStringLiteral("fetch unexpected"), currentExceptionText());
    }
    co_return UserModelState{};
}

// Each failure path fills in a reason, while a successful reply has one only if the backend sent
// it. An empty list of turns is still posted.
QCoro::Task<RefreshOutcome> UserModelService::refresh(QList<RefreshTurn> turns) {
    if (!m_api.isAvailable()) co_return RefreshOutcome{false, std::nullopt, QStringLiteral("Backend not reachable.")};
    try {
        QJsonArray list;
        for (const auto &turn : turns) list.append(turn.toJson());
        QJsonObject request;
        request.insert(QStringLiteral("recent_turns"), list);
        const HttpOutcomeOf response = co_await m_api.http().fetch(
            HttpRequest::withJson("POST", kPath + QStringLiteral("/refresh"), QJsonDocument(request)));
        if (!response) {
            const QString message = response.failure().message();
            userModelServiceLog.warning(QStringLiteral("refresh failed: ") + message);
            co_return RefreshOutcome{false, std::nullopt, QStringLiteral("Refresh failed: ") + message};
        }
        const QJsonValue body = computeReplyJson(*response);
        if (body.isNull()) co_return RefreshOutcome{false, std::nullopt, QStringLiteral("Empty response.")};
        if (!body.isObject()) throw std::runtime_error("the refresh reply is not a JSON object");
        const QJsonObject reply = body.toObject();
        RefreshOutcome out;
        out.updated = reply.value(QStringLiteral("updated")) == QJsonValue(true);
        // Read independently of the updated flag, so an outcome can be updated and still carry no
        // model.
        if (reply.value(QStringLiteral("user_model")).isObject())
            out.userModel = UserModelState::fromJson(reply.value(QStringLiteral("user_model")).toObject());
        out.reason = optionalText(reply, "reason");
        co_return out;
    } catch (...) {  // reported in the outcome's reason
        const QString text = currentExceptionText();
        userModelServiceLog.error(QStringLiteral("refresh unexpected"), text);
        co_return RefreshOutcome{false, std::nullopt, QStringLiteral("Unexpected error: ") + text};
    }
}

// Returns none on failure rather than the empty state, so a caller can tell a failed dismissal
// from a model that is now empty. Both parameters are QStrings, so swapping item and section would
// compile unnoticed.
QCoro::Task<std::optional<UserModelState>> UserModelService::dismiss(QString item, QString section) {
    if (!m_api.isAvailable()) co_return std::nullopt;
    try {
        OrderedJson request = OrderedJson::object();
        request["section"] = section.toStdString();
        request["item"] = item.toStdString();
        const HttpOutcomeOf response =
            co_await postOrderedJson(m_api.http(), kPath + QStringLiteral("/dismiss"), request);
        if (!response) {
            userModelServiceLog.warning(QStringLiteral("dismiss failed: ") + response.failure().message());
            co_return std::nullopt;
        }
        const QJsonValue body = computeReplyJson(*response);
        if (body.isNull()) co_return std::nullopt;
        if (!body.isObject()) throw std::runtime_error("the user model is not a JSON object");
        co_return UserModelState::fromJson(body.toObject());
    } catch (...) {  // reported as no updated model
        userModelServiceLog.error(QStringLiteral("dismiss unexpected"), currentExceptionText());
    }
    co_return std::nullopt;
}

// Success is judged by the response alone; its body is not read.
QCoro::Task<bool> UserModelService::wipe() {
    if (!m_api.isAvailable()) co_return false;
    try {
        const HttpOutcomeOf sent = co_await m_api.http().fetch(HttpRequest::to("DELETE", kPath));
        if (sent) co_return true;
        userModelServiceLog.warning(QStringLiteral("wipe failed: ") + sent.failure().message());
    } catch (...) {  // reported as not wiped
        userModelServiceLog.error(QStringLiteral("wipe unexpected"), currentExceptionText());
    }
    co_return false;
}

} // namespace corvanell
