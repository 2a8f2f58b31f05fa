/*
 * Lists the automation routes by path and screen name; the builder route also pairs `id` with
 * `workflowId`.
 */
#include "features/automation/automation_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> automationRoutes() {
    return {
        plain("/automation", "AutomationScreen"),
        plain("/workflows", "WorkflowListScreen"),
        withParameter("/workflows/:id", "WorkflowBuilderScreen", "id", "workflowId"),
    };
}

} // namespace corvanell
