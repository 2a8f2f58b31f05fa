#pragma once

#include "features/agents/services/tool_loop.h"

#include <QPointer>

namespace corvanell {

// Sends a tool loop's approval question to the asking agent's chat engine:
// the chat shows it and the bus lists it until the user answers there. A
// chat that is not loaded refuses.
class ChatApprovalGate final : public ToolApprovalGate {
public:
    explicit ChatApprovalGate(Container &container) : m_container(&container) {}
    QCoro::Task<bool> requestApproval(Agent agent, QString toolUseId, QString toolName, OrderedJson input) override;

private:
    QPointer<Container> m_container;
};

} // namespace corvanell
