#pragma once

#include "core/utils/ordered_json.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

namespace corvanell {

// The user's memory switches: which agents' turns are not indexed, and
// whether the cross-agent user model is paused.
struct MemoryPrivacy {
    QSet<QString> indexingDisabledAgentIds;
    bool userModelDisabled = false;
    bool inboxTriageDisabled = false;

    bool isIndexingDisabled(const QString &agentId) const { return indexingDisabledAgentIds.contains(agentId); }
    MemoryPrivacy withIndexingDisabled(const QString &agentId, bool disabled) const;
    MemoryPrivacy withUserModelDisabled(bool disabled) const;

    // "indexing_disabled_agent_ids" (sorted), "user_model_disabled", and
    // "inbox_triage_disabled" only when true.
    OrderedJson toJson() const;
    // Lenient: anything unreadable gives the default.
    static MemoryPrivacy fromJson(const QJsonObject &json);
};

} // namespace corvanell
