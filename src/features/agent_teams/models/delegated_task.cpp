/*
 * Copies delegated tasks with a new status and turns them into JSON and back. toJson and fromJson
 * share their keys and the status name table, so a change to one needs the same change in the
 * other or stored tasks no longer read back.
 */
#include "features/agent_teams/models/delegated_task.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

DelegatedTask DelegatedTask::copyWith(DelegatedTaskStatus newStatus, std::optional<QString> newResult,
                                      std::optional<QDateTime> newCompletedAt) const {
    DelegatedTask copy = *this;
    copy.status = newStatus;
    // A task with result "done" copied with only a new status still has "done".
    if (newResult) copy.result = std::move(newResult);
    if (newCompletedAt) copy.completedAt = std::move(newCompletedAt);
    return copy;
}

OrderedJson DelegatedTask::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["fromAgentId"] = fromAgentId.toStdString();
    j["toAgentId"] = toAgentId.toStdString();
    j["description"] = description.toStdString();
    j["status"] = enumName(delegatedTaskStatusNames, status).toStdString();
    j["result"] = result ? OrderedJson(result->toStdString()) : OrderedJson(nullptr);
    // Whole milliseconds since 1970 in UTC: one and a half seconds after the epoch is written as
    // 1500.
    j["createdAt"] = createdAt.toMSecsSinceEpoch();
    j["completedAt"] = completedAt ? OrderedJson(completedAt->toMSecsSinceEpoch()) : OrderedJson(nullptr);
    return j;
}

DelegatedTask DelegatedTask::fromJson(const QJsonObject &json) {
    DelegatedTask t;
    t.id = requiredText(json, QStringLiteral("id"));
    t.fromAgentId = requiredText(json, QStringLiteral("fromAgentId"));
    t.toAgentId = requiredText(json, QStringLiteral("toAgentId"));
    t.description = textOr(json, QStringLiteral("description"), QString());
    // Pending is the fallback for a status that matches no name, and such a task then counts as
    // open.
    t.status = enumFromName(delegatedTaskStatusNames, json.value(QStringLiteral("status")), DelegatedTaskStatus::pending);
    t.result = optionalText(json, QStringLiteral("result"));
    t.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    t.completedAt = dateTimeFromJsonNullable(json.value(QStringLiteral("completedAt")));
    return t;
}

} // namespace corvanell
