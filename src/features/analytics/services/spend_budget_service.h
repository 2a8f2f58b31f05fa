#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"
#include "features/analytics/services/analytics_service.h"

#include <QList>
#include <QObject>
#include <optional>

namespace corvanell {

enum class BudgetStatus { ok, warning, exceeded };
enum class BudgetCapWindow { daily, monthly };

// An agent's spend against the cap of the window closest to its limit.
struct AgentBudgetState {
    QString agentId;
    QString agentName;
    double cap = 0;
    double spent = 0;
    double ratio = 0;
    BudgetStatus status = BudgetStatus::ok;
    BudgetCapWindow window = BudgetCapWindow::monthly;
    bool operator==(const AgentBudgetState &) const = default;
};

// Compares an agent's monthly (`costLimitUsd`) and daily (`dailyCostLimitUsd`)
// caps with its estimated spend. A cap counts only when it is above 0. Keeps
// no state: every answer is computed from the usage records at the call.
class SpendBudgetService {
public:
    static constexpr double kWarningRatio = 0.8;
    static constexpr double kExceededRatio = 1.0;

    explicit SpendBudgetService(const AnalyticsService &analytics) : m_analytics(analytics) {}

    // Absent when the agent has no cap.
    std::optional<AgentBudgetState> stateFor(const Agent &agent) const;
    bool isExceeded(const Agent &agent) const;
    // The states of the agents that have a cap, in list order.
    QList<AgentBudgetState> statesFor(const QList<Agent> &agents) const;

private:
    const AnalyticsService &m_analytics;
};

// The budget states of all agents with a cap; recomputed on every change of
// the usage records and of the agent list.
class AgentBudgets : public QObject {
    Q_OBJECT
public:
    AgentBudgets(const SpendBudgetService &service, AnalyticsService &analytics, AgentLookup &agents);
    const QList<AgentBudgetState> &states() const { return m_states; }

Q_SIGNALS:
    void changed();

private:
    void recompute();

    const SpendBudgetService &m_service;
    AgentLookup &m_agents;
    QList<AgentBudgetState> m_states;
};

extern const Provider<SpendBudgetService> spendBudgetServiceProvider;
extern const Provider<AgentBudgets> agentBudgetsProvider;

} // namespace corvanell
