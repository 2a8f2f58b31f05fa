/*
 * Defines the workspace and its members as plain values, with the enums they use and the text name
 * of each enum value. The name tables serve both directions of the JSON conversion, so the stored
 * form depends on these names and not on the numeric enum values. Changes are made through
 * copyWith(), which returns a new value.
 */
#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>

namespace corvanell {

enum class WorkspaceRole { owner, admin, member, viewer };
enum class MemberStatus { active, invited, suspended };
enum class WorkspacePlan { free, pro, enterprise };
enum class DeploymentMode { cloud, selfHosted, hybrid };
enum class DataResidency { us, eu, au, apac };

// In these tables the text is what gets stored: changing one means older records no longer match
// it. A new enum value needs a row here and a larger array size; too few rows still compile.
inline constexpr std::array<EnumName<WorkspaceRole>, 4> workspaceRoleNames{{
    {WorkspaceRole::owner, u"owner"},
    {WorkspaceRole::admin, u"admin"},
    {WorkspaceRole::member, u"member"},
    {WorkspaceRole::viewer, u"viewer"},
}};
inline constexpr std::array<EnumName<MemberStatus>, 3> memberStatusNames{{
    {MemberStatus::active, u"active"},
    {MemberStatus::invited, u"invited"},
    {MemberStatus::suspended, u"suspended"},
}};
inline constexpr std::array<EnumName<WorkspacePlan>, 3> workspacePlanNames{{
    {WorkspacePlan::free, u"free"},
    {WorkspacePlan::pro, u"pro"},
    {WorkspacePlan::enterprise, u"enterprise"},
}};
inline constexpr std::array<EnumName<DeploymentMode>, 3> deploymentModeNames{{
    {DeploymentMode::cloud, u"cloud"},
    {DeploymentMode::selfHosted, u"selfHosted"},
    {DeploymentMode::hybrid, u"hybrid"},
}};
inline constexpr std::array<EnumName<DataResidency>, 4> dataResidencyNames{{
    {DataResidency::us, u"us"},
    {DataResidency::eu, u"eu"},
    {DataResidency::au, u"au"},
    {DataResidency::apac, u"apac"},
}};

// The organisation the user works in. An immutable value.
struct Workspace {
    QString id;
    QString name;
    QString slug;
    WorkspacePlan plan = WorkspacePlan::pro;
    // fromJson() names this same default for a record without a limit.
    qint64 seatLimit = 10;
    QString ownerId;
    DeploymentMode deploymentMode = DeploymentMode::cloud;
    DataResidency dataResidency = DataResidency::us;
    // Stays an invalid QDateTime until set, unlike lastBillingDate, whose absence is an expected
    // state.
    QDateTime createdAt;
    std::optional<QDateTime> lastBillingDate;

    // Keys in field order; lastBillingDate is written as null when absent.
    OrderedJson toJson() const;
    // Throws when id, name, slug or ownerId is missing.
    static Workspace fromJson(const QJsonObject &json);
    Workspace copyWith(std::optional<DeploymentMode> deploymentMode = std::nullopt,
                       std::optional<DataResidency> dataResidency = std::nullopt) const;
    // Compares every field, so a difference in the billing date alone makes two workspaces
    // unequal.
    bool operator==(const Workspace &) const = default;
};

// One user's membership of one workspace, linked by userId and workspaceId; role and status belong
// to the membership.
struct WorkspaceMember {
    QString userId;
    QString workspaceId;
    QString displayName;
    QString email;
    WorkspaceRole role = WorkspaceRole::member;
    MemberStatus status = MemberStatus::active;
    QDateTime joinedAt;
    // Empty when no activity is recorded, and written as null.
    std::optional<QDateTime> lastActiveAt;
    bool mfaEnabled = false;

    OrderedJson toJson() const;
    static WorkspaceMember fromJson(const QJsonObject &json);
    WorkspaceMember copyWith(std::optional<QString> displayName = std::nullopt,
                             std::optional<WorkspaceRole> role = std::nullopt) const;
    // One or two upper-case letters from the display name; "?" for a blank one.
    QString initials() const;
    bool operator==(const WorkspaceMember &) const = default;
};

} // namespace corvanell
