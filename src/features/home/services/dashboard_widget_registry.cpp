#include "features/home/services/dashboard_widget_registry.h"

namespace corvanell {

std::unique_ptr<DashboardWidgetRegistry> makeFullDashboardWidgetRegistry() {
    return std::make_unique<DashboardWidgetRegistry>(QList<DashboardWidgetEntry>{});
}

void dashboardWidgetRegistryOverride(Container &container) {
    container.overrideWith(dashboardWidgetRegistryProvider, [](Ref &) { return makeFullDashboardWidgetRegistry(); });
}

} // namespace corvanell
