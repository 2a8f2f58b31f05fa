// The one place where the features' routes are put together into the table
// the router tries, first match wins: each feature declares its screens in
// its own features/<f>/<f>_routes.cpp; the app's own pages (the agent roster
// and an agent's detail, which join several features) and the admin console,
// which no feature holds yet, are declared here. The router the container builds
// (`routerProvider`) is defined here too, over this table. A feature's
// routes come as one group or, where other features' routes sit between
// them, a few; keep the order.

#include "core/auth/supabase_auth_service.h"
#include "core/navigation/route_builders.h"
#include "core/navigation/router_provider.h"
#include "core/storage/local_storage_service.h"
#include "features/agent_teams/agent_teams_routes.h"
#include "features/agents/agents_routes.h"
#include "features/analytics/analytics_routes.h"
#include "features/auth/auth_routes.h"
#include "features/automation/automation_routes.h"
#include "features/briefings/briefings_routes.h"
#include "features/canvas/canvas_routes.h"
#include "features/chat/chat_routes.h"
#include "features/home/home_routes.h"
#include "features/integrations/integrations_routes.h"
#include "features/memory/memory_routes.h"
#include "features/onboarding/onboarding_routes.h"
#include "features/permissions/permissions_routes.h"
#include "features/settings/settings_routes.h"
#include "features/skills/skills_routes.h"

namespace corvanell {

namespace {

// The agent roster and an agent's detail (app/qml/pages).
std::vector<RouteDefinition> agentRosterRoutes() {
    return {
        built(plain("/agents", "AgentListScreen"), "app/qml/pages/AgentListScreen.qml"),
        built(withParameter("/agents/:id", "AgentDetailScreen", "id", "agentId"),
              "app/qml/pages/AgentDetailScreen.qml"),
    };
}

// The admin console; no screen yet.
std::vector<RouteDefinition> adminRoutes() {
    return {
        plain("/admin", "AdminScreen"),
        plain("/admin/members", "MembersScreen"),
        plain("/admin/billing", "BillingScreen"),
        plain("/admin/policies", "PoliciesScreen"),
        plain("/admin/audit", "AuditLogScreen"),
        plain("/admin/sso", "SsoScreen"),
        plain("/admin/api-tokens", "ApiTokensScreen"),
        plain("/admin/deployment", "DeploymentScreen"),
        plain("/admin/compliance", "ComplianceScreen"),
        plain("/admin/reports", "ReportsScreen"),
    };
}

} // namespace

std::vector<RouteDefinition> appRouteTable() {
    using Routes = std::vector<RouteDefinition> (*)();
    const Routes inOrder[] = {
        authRoutes,             // /welcome /login /reset-password
        onboardingRoutes,       // /onboarding
        homeRoutes,             // /home
        agentRosterRoutes,      // /agents /agents/:id
        agentOnboardingRoutes,  // /agents/:id/onboard
        agentSelfNotesRoutes,   // /agents/:id/self-notes
        chatRoutes,             // /chat/:agentId /chat-search
        integrationsRoutes,     // /integrations /integrations/imap /integrations/mcp
        memoryRoutes,           // /memory
        briefingsRoutes,        // /briefings /triage /tasks
        settingsRoutes,         // /settings
        permissionsRoutes,      // /settings/permissions
        hierarchyRoutes,        // /settings/hierarchy /teams/canvas
        shortcutsRoutes,        // /settings/shortcuts
        teamsRoutes,            // /teams /teams/map
        automationRoutes,       // /automation /workflows /workflows/:id
        skillMarketplaceRoutes, // /skills
        analyticsRoutes,        // /analytics
        canvasRoutes,           // /canvas
        skillBuilderRoutes,     // /skills/builder/:skillId
        agentTemplateRoutes,    // /templates
        adminRoutes,            // /admin /admin/...
    };
    std::vector<RouteDefinition> table;
    for (Routes routes : inOrder) {
        auto some = routes();
        table.insert(table.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return table;
}

const Provider<AppRouter> routerProvider{"router", [](Ref &ref) { return makeAppRouter(ref, appRouteTable()); }};

// Beside the provider it reads: nothing in core refers to what the app defines.
void startFirstRunIfIncomplete(Container &container) {
    if (!container.exists(routerProvider) || !container.read(supabaseAuthProvider).isAuthenticated()) return;
    auto &storage = container.read(localStorageProvider);
    if (!storage.isInitialized() || storage.getBool(QStringLiteral("onboarding_complete")).value_or(false)) return;
    auto &router = container.read(routerProvider);
    if (router.path() != QStringLiteral("/onboarding")) router.go(QStringLiteral("/onboarding"));
}

} // namespace corvanell
