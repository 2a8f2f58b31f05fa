#pragma once

#include "core/storage/chat_database.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/session_search_service.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

// What "Forget about me" deleted for one agent.
struct ForgetOutcome {
    bool queuedTurns = false;   // the agent's turns waiting on this device to be indexed
    int deviceMemories = 0;     // how many of the agent's device-only memories (legacy entries) went
    bool indexedTurns = false;  // the agent's turns in the backend's index
    bool facts = false;         // the agent's identity facts
    bool ok() const { return queuedTurns && indexedTurns && facts; }
    // The sentence for the user: success only when every part went; else
    // what was kept.
    QString notice() const;
};

// Deletes everything an agent remembers about the user: first the turns
// still queued here (so none is sent after the wipe) and the memories it
// kept on this device only (the shared "system" entries stay), then the
// indexed turns and the facts on the backend. Every part is tried even after
// a failure.
QCoro::Task<ForgetOutcome> forgetAgentMemory(IdentityMemoryService &identity, SessionSearchService &sessions,
                                             ChatDatabase &database, LegacyMemoryNotifier &device, QString agentId);

} // namespace corvanell
