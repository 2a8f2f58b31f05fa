#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace corvanell {

enum class DelegatedTaskStatus { pending, accepted, completed, failed };

inline constexpr std::array<EnumName<DelegatedTaskStatus>, 4> delegatedTaskStatusNames{{
    {DelegatedTaskStatus::pending, u"pending"},
    {DelegatedTaskStatus::accepted, u"accepted"},
    {DelegatedTaskStatus::completed, u"completed"},
    {DelegatedTaskStatus::failed, u"failed"},
}};

// The sender of a task that a workflow created.
inline const QString kWorkflowDelegator = QStringLiteral("_workflow");

// A piece of work one agent (or a workflow) handed to another. An immutable
// value; the status only moves forward (pending, accepted, then completed or
// failed), through copyWith.
struct DelegatedTask {
    QString id;
    QString fromAgentId;
    QString toAgentId;
    QString description;
    DelegatedTaskStatus status = DelegatedTaskStatus::pending;
    std::optional<QString> result;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;

    // A copy with the new status; a result or completion time not given keeps
    // the current one (a copy never clears them).
    DelegatedTask copyWith(DelegatedTaskStatus newStatus, std::optional<QString> newResult = std::nullopt,
                           std::optional<QDateTime> newCompletedAt = std::nullopt) const;

    // Waiting for its delegate: pending or accepted.
    bool isOpen() const { return status == DelegatedTaskStatus::pending || status == DelegatedTaskStatus::accepted; }

    // Every key written, camel case; dates as integer milliseconds, absent
    // values as null.
    OrderedJson toJson() const;
    // Throws when "id", "fromAgentId" or "toAgentId" is not text, or when
    // "description" or "result" holds something other than text or null.
    static DelegatedTask fromJson(const QJsonObject &json);

    bool operator==(const DelegatedTask &) const = default;
};

} // namespace corvanell
