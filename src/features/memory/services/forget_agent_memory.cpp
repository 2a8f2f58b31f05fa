#include "features/memory/services/forget_agent_memory.h"

#include <QStringList>

namespace corvanell {

QString ForgetOutcome::notice() const {
    if (ok()) return QStringLiteral("All memories for this agent have been forgotten.");
    QStringList kept;
    if (!facts) kept << QStringLiteral("saved facts");
    if (!indexedTurns) kept << QStringLiteral("indexed chat turns");
    if (!queuedTurns) kept << QStringLiteral("chat turns waiting to be indexed");
    return QStringLiteral("Could not forget everything — still kept: %1. Try again later.")
        .arg(kept.join(QStringLiteral(", ")));
}

QCoro::Task<ForgetOutcome> forgetAgentMemory(IdentityMemoryService &identity, SessionSearchService &sessions,
                                             ChatDatabase &database, LegacyMemoryNotifier &device, QString agentId) {
    ForgetOutcome out;
    out.queuedTurns = co_await database.deletePendingTurnsOf(agentId);
    // Gone from memory at once (prompts and recall read the list); the
    // store's write is best effort, as for every legacy change.
    out.deviceMemories = co_await device.deleteMemoriesOf(agentId);
    out.indexedTurns = co_await sessions.deleteAllTurns(agentId);
    out.facts = co_await identity.wipeAll(agentId);
    co_return out;
}

} // namespace corvanell
