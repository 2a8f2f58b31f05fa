#pragma once

#include "core/di/container.h"

#include <QList>
#include <QString>
#include <memory>

namespace corvanell {

// One tool an agent can call.
class ToolExecutor {
public:
    virtual ~ToolExecutor() = default;
    virtual QString name() const = 0;
};

// The built-in tool executors in registration order.
class AgentToolRegistry {
public:
    const QList<std::shared_ptr<ToolExecutor>> &all() const { return m_tools; }

private:
    QList<std::shared_ptr<ToolExecutor>> m_tools;
};

inline const Provider<AgentToolRegistry> agentToolRegistryProvider{
    "agentToolRegistry", [](Ref &) { return std::make_unique<AgentToolRegistry>(); }};

} // namespace corvanell
