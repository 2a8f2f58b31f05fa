#pragma once

#include "features/agents/services/agent_tool_registry.h"

namespace corvanell {

// Every built-in tool over the Microsoft backends, family after family.
QList<ToolExecutorPtr> microsoftTools();

} // namespace corvanell
