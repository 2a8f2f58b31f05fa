#pragma once

#include "features/agents/services/agent_access.h"

#include <qcoro/qcorotask.h>

namespace corvanell {

// Runs at every start: gives each agent of a built-in role the role's tools
// that are in neither its enabled nor its disabled list, appended in the
// role's order. A second run finds nothing to add.
class AgentToolReconciliationMigrator {
public:
    explicit AgentToolReconciliationMigrator(AgentAccess agents) : m_agents(std::move(agents)) {}

    // The number of agents changed. A failing load or save ends the pass and
    // is passed on; agents saved before it keep their new lists.
    QCoro::Task<int> reconcile();

private:
    AgentAccess m_agents;
};

} // namespace corvanell
