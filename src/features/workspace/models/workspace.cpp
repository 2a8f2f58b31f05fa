/*
 * Converts workspaces and their members to JSON and back, makes changed copies, and derives a
 * member's initials. toJson() and fromJson() of each type must agree on keys and on the enum name
 * tables from the header. Identifying texts are required when reading, while enums, the seat limit
 * and the MFA flag have defaults.
 */
#include "features/workspace/models/workspace.h"

#include "core/storage/json_fields.h"

#include <QRegularExpression>

namespace corvanell {

using namespace json_fields;

namespace {
// Keeps "no date" distinct from a real one: an empty optional becomes null, whereas a date at the
// epoch becomes 0.
OrderedJson dateOrNull(const std::optional<QDateTime> &d) {
    return d ? OrderedJson(d->toMSecsSinceEpoch()) : OrderedJson(nullptr);
}
} // namespace

OrderedJson Workspace::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["slug"] = slug.toStdString();
    j["plan"] = enumName(workspacePlanNames, plan).toStdString();
    j["seatLimit"] = seatLimit;
    j["ownerId"] = ownerId.toStdString();
    j["deploymentMode"] = enumName(deploymentModeNames, deploymentMode).toStdString();
    j["dataResidency"] = enumName(dataResidencyNames, dataResidency).toStdString();
    j["createdAt"] = createdAt.toMSecsSinceEpoch();
    j["lastBillingDate"] = dateOrNull(lastBillingDate);
    return j;
}

Workspace Workspace::fromJson(const QJsonObject &json) {
    Workspace w;
    w.id = requiredText(json, QStringLiteral("id"));
    w.name = requiredText(json, QStringLiteral("name"));
    w.slug = requiredText(json, QStringLiteral("slug"));
    w.plan = enumFromName(workspacePlanNames, json.value(QStringLiteral("plan")), WorkspacePlan::pro);
    // The fallback 10 repeats the default of the seatLimit field; keep the two equal.
    w.seatLimit = optionalInteger(json, QStringLiteral("seatLimit")).value_or(10);
    w.ownerId = requiredText(json, QStringLiteral("ownerId"));
    w.deploymentMode =
        enumFromName(deploymentModeNames, json.value(QStringLiteral("deploymentMode")), DeploymentMode::cloud);
    w.dataResidency = enumFromName(dataResidencyNames, json.value(QStringLiteral("dataResidency")), DataResidency::us);
    w.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    // The nullable reader matches dateOrNull() on the writing side, so a workspace never billed
    // can be read back.
    w.lastBillingDate = dateTimeFromJsonNullable(json.value(QStringLiteral("lastBillingDate")));
    return w;
}

// An argument left out keeps the current value. The original is untouched, so callers must use the
// returned copy.
Workspace Workspace::copyWith(std::optional<DeploymentMode> mode, std::optional<DataResidency> residency) const {
    Workspace w = *this;
    if (mode) w.deploymentMode = *mode;
    if (residency) w.dataResidency = *residency;
    return w;
}

OrderedJson WorkspaceMember::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["userId"] = userId.toStdString();
    j["workspaceId"] = workspaceId.toStdString();
    j["displayName"] = displayName.toStdString();
    j["email"] = email.toStdString();
    j["role"] = enumName(workspaceRoleNames, role).toStdString();
    j["status"] = enumName(memberStatusNames, status).toStdString();
    j["joinedAt"] = joinedAt.toMSecsSinceEpoch();
    j["lastActiveAt"] = dateOrNull(lastActiveAt);
    j["mfaEnabled"] = mfaEnabled;
    return j;
}

WorkspaceMember WorkspaceMember::fromJson(const QJsonObject &json) {
    WorkspaceMember m;
    m.userId = requiredText(json, QStringLiteral("userId"));
    m.workspaceId = requiredText(json, QStringLiteral("workspaceId"));
    m.displayName = requiredText(json, QStringLiteral("displayName"));
    m.email = requiredText(json, QStringLiteral("email"));
    m.role = enumFromName(workspaceRoleNames, json.value(QStringLiteral("role")), WorkspaceRole::member);
    m.status = enumFromName(memberStatusNames, json.value(QStringLiteral("status")), MemberStatus::active);
    m.joinedAt = dateTimeFromJson(json.value(QStringLiteral("joinedAt")));
    m.lastActiveAt = dateTimeFromJsonNullable(json.value(QStringLiteral("lastActiveAt")));
    // A record without the flag reads as not enrolled.
    m.mfaEnabled = boolOr(json, QStringLiteral("mfaEnabled"), false);
    return m;
}

// An omitted argument means "keep", but an empty string that is passed does replace the name.
WorkspaceMember WorkspaceMember::copyWith(std::optional<QString> newName, std::optional<WorkspaceRole> newRole) const {
    WorkspaceMember m = *this;
    if (newName) m.displayName = *newName;
    if (newRole) m.role = *newRole;
    return m;
}

// Uses the first two words, not the first and last: "ada mary lovelace" gives "AM", and "ada"
// gives "A".
QString WorkspaceMember::initials() const {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Trimming first prevents an empty leading piece, which would turn " Ada" into "?".
    const QStringList pieces = displayName.trimmed().split(blanks);
    // Splitting an empty string still yields one empty piece, so the test on first() is what
    // catches a blank name.
    if (pieces.isEmpty() || pieces.first().isEmpty()) return QStringLiteral("?");
    if (pieces.size() == 1) return pieces.first().left(1).toUpper();
    return (pieces[0].left(1) + pieces[1].left(1)).toUpper();
}

} // namespace corvanell
