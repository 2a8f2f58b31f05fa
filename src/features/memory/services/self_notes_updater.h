#pragma once

#include "core/di/container.h"
#include "features/memory/models/agent_self_memory.h"
#include "shared/models/message.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Proposes changes to an agent's self-notes from a conversation: the new
// record, or none when there is nothing to change (throttled, no messages). This stand-in
// never proposes anything; the self-notes feature replaces the provider.
class SelfNotesUpdater {
public:
    virtual ~SelfNotesUpdater() = default;
    virtual QCoro::Task<std::optional<AgentSelfMemory>> proposeUpdates(AgentSelfMemory memory,
                                                                       QList<Message> messages) {
        Q_UNUSED(memory);
        Q_UNUSED(messages);
        co_return std::nullopt;
    }
};

inline const Provider<SelfNotesUpdater> selfNotesUpdaterProvider{
    "selfNotesUpdater", perUser, [](Ref &) { return std::make_unique<SelfNotesUpdater>(); }};

} // namespace corvanell
