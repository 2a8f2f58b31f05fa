#pragma once

#include "features/agents/repositories/agent_repository.h"

#include <qcoro/qcorotask.h>

namespace corvanell {

// Runs at every start: gives agents built from a built-in role template the
// template's tools that are in neither their enabled nor their disabled list.
class AgentToolReconciliationMigrator {
public:
    explicit AgentToolReconciliationMigrator(AgentRepository &agents) : m_agents(agents) {}

    // The number of agents changed. May throw.
    QCoro::Task<int> reconcile();

private:
    AgentRepository &m_agents;
};

} // namespace corvanell
