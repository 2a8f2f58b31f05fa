/*
 * Turns an agent's recorded spend and its two caps into one budget state. `stateFor` does the
 * arithmetic on sums taken from the analytics service; `isExceeded` and `statesFor` build on its
 * answer. `AgentBudgets` holds the result for the whole agent list and refreshes it on signals
 * from either source, so its readers get a stored list while the service computes afresh at each
 * call.
 */
#include "features/analytics/services/spend_budget_service.h"

namespace corvanell {

namespace {
// Maps zero and negative limits to absent, which also keeps `stateFor` from dividing by zero.
std::optional<double> capOf(const std::optional<double> &limit) {
    if (limit && *limit > 0) return limit;
    return std::nullopt;
}
} // namespace

std::optional<AgentBudgetState> SpendBudgetService::stateFor(const Agent &agent) const {
    const auto monthlyCap = capOf(agent.costLimitUsd);
    const auto dailyCap = capOf(agent.dailyCostLimitUsd);
    if (!monthlyCap && !dailyCap) return std::nullopt;
    AgentBudgetState monthly{agent.id, agent.name, 0, 0, 0, BudgetStatus::ok, BudgetCapWindow::monthly};
    AgentBudgetState daily{agent.id, agent.name, 0, 0, 0, BudgetStatus::ok, BudgetCapWindow::daily};
    if (monthlyCap) {
        monthly.cap = *monthlyCap;
        monthly.spent = m_analytics.monthToDateForAgent(agent.id);
        monthly.ratio = monthly.spent / monthly.cap;
    }
    if (dailyCap) {
        daily.cap = *dailyCap;
        daily.spent = m_analytics.dailySpendForAgent(agent.id);
        daily.ratio = daily.spent / daily.cap;
    }
    // With both caps set, the higher ratio wins and a tie goes to daily. Spending 45 of 50 this
    // month (0.9) and 1 of 4 today (0.25) reports the monthly window, as a warning.
    AgentBudgetState chosen = !monthlyCap ? daily : !dailyCap ? monthly : (monthly.ratio > daily.ratio ? monthly : daily);
    chosen.status = chosen.ratio >= kExceededRatio  ? BudgetStatus::exceeded
                    : chosen.ratio >= kWarningRatio ? BudgetStatus::warning
                                                    : BudgetStatus::ok;
    return chosen;
}

bool SpendBudgetService::isExceeded(const Agent &agent) const {
    const auto state = stateFor(agent);
    return state && state->status == BudgetStatus::exceeded;
}

QList<AgentBudgetState> SpendBudgetService::statesFor(const QList<Agent> &agents) const {
    QList<AgentBudgetState> out;
    for (const auto &agent : agents)
        if (auto state = stateFor(agent)) out.append(std::move(*state));
    return out;
}

AgentBudgets::AgentBudgets(const SpendBudgetService &service, AnalyticsService &analytics, AgentLookup &agents)
    : m_service(service), m_agents(agents) {
    connect(&analytics, &AnalyticsService::changed, this, &AgentBudgets::recompute);
    connect(&agents, &AgentLookup::changed, this, &AgentBudgets::recompute);
    // Filled directly, without `changed`, as nothing can be connected to this object yet.
    m_states = m_service.statesFor(m_agents.agents());
}

void AgentBudgets::recompute() {
    m_states = m_service.statesFor(m_agents.agents());
    Q_EMIT changed();
}

const Provider<SpendBudgetService> spendBudgetServiceProvider{"spendBudgetService", perUser, [](Ref &ref) {
    return std::make_unique<SpendBudgetService>(ref.watch(analyticsServiceProvider));
}};

const Provider<AgentBudgets> agentBudgetsProvider{"agentBudgets", perUser, [](Ref &ref) {
    return std::make_unique<AgentBudgets>(ref.watch(spendBudgetServiceProvider), ref.watch(analyticsServiceProvider),
                                          ref.read(agentLookupProvider));
}};

} // namespace corvanell
