#include "features/integrations/services/mcp_connection_manager.h"

namespace corvanell {

QCoro::Task<> McpConnectionManager::hydrate() {
    // No stored configurations yet: nothing to add, nothing to log.
    co_return;
}

} // namespace corvanell
