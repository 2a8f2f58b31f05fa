#pragma once

#include "core/storage/json_readers.h"

#include <QDateTime>
#include <QString>
#include <array>

namespace corvanell {

// The stage an event reports. Readers pick verbs and icons by position, so
// the order is part of the contract.
enum class DelegationStatus { requested, accepted, completed, rejected };

inline constexpr std::array<EnumName<DelegationStatus>, 4> delegationStatusNames{{
    {DelegationStatus::requested, u"requested"},
    {DelegationStatus::accepted, u"accepted"},
    {DelegationStatus::completed, u"completed"},
    {DelegationStatus::rejected, u"rejected"},
}};

// One hand-over of work between agents (the same agent twice for a scheduled
// run). Kept in memory only.
struct DelegationEvent {
    QString id;
    QString fromAgentId;
    QString toAgentId;
    QString task;
    QDateTime timestamp;
    DelegationStatus status = DelegationStatus::requested;

    bool operator==(const DelegationEvent &) const = default;
};

} // namespace corvanell
