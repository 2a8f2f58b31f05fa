// The one place where the built-in tools of every feature are put together
// into the registry the chat offers: the agents' own small tools, the memory
// tools, the action proposal and the browser, then the Google and Microsoft
// families over the integrations' backends. The registry's order is the order the model sees
// the definitions in; keep it.
#include "core/utils/clock.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/agents/services/tools/browser_tools.h"
#include "features/agents/services/tools/calculator_tool.h"
#include "features/agents/services/tools/current_time_tool.h"
#include "features/agents/services/tools/propose_action_tool.h"
#include "features/integrations/services/tools/google_tools.h"
#include "features/integrations/services/tools/microsoft/microsoft_tools.h"
#include "features/memory/services/tools/memory_tools.h"

namespace corvanell {

const Provider<AgentToolRegistry> agentToolRegistryProvider{"agentToolRegistry", [](Ref &ref) {
    Clock &clock = ref.read(clockProvider);
    QList<ToolExecutorPtr> tools{
        std::make_shared<CalculatorTool>(),
        std::make_shared<CurrentTimeTool>([&clock] { return clock.now(); }),
        std::make_shared<MemoryRememberTool>(),
        std::make_shared<MemoryRecallTool>(),
        std::make_shared<ProposeActionTool>(),
        std::make_shared<BrowserNavigateTool>(),
        std::make_shared<BrowserReadTool>(),
        std::make_shared<BrowserClickTool>(),
        std::make_shared<BrowserFillTool>(),
        std::make_shared<BrowserScreenshotTool>(),
    };
    tools += googleTools();
    tools += microsoftTools();
    return std::make_unique<AgentToolRegistry>(tools);
}};

} // namespace corvanell
