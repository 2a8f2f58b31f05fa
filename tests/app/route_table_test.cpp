// The route table as the app puts it together from the features' own routes:
// every path in the order the router tries them, its screen, its QML file
// (none: the "coming soon" page) and how its parameter reaches the screen.
#include "shared/qml/app_facade.h"
#include "core/navigation/router_provider.h"
#include "core/di/container.h"
#include "core/navigation/app_router.h"

#include <gtest/gtest.h>

#include <iterator>

namespace route_table_test {

using namespace corvanell;

namespace {

// One expected route. Absent values are empty strings and not null, because the tests dereference
// `file` and convert the other fields without a null check.
struct Row {
    const char *path;
    const char *screen;
    const char *file;       // empty: no screen yet
    const char *parameter;  // ":name" a path parameter, "?name" a query parameter, empty: none
    const char *property;   // the screen property the parameter becomes
};

// The order of the rows is part of the expectation: row i is compared with route i, so a new route
// has to be entered here at the position it takes in appRouteTable().
const Row kTable[] = {
    {"/welcome", "WelcomeScreen", "features/auth/views/WelcomeScreen.qml", "", ""},
    {"/login", "LoginScreen", "features/auth/views/LoginScreen.qml", "?signup", "signupMode"},
    {"/reset-password", "ResetPasswordScreen", "features/auth/views/ResetPasswordScreen.qml", "", ""},
    {"/onboarding", "OnboardingScreen", "features/onboarding/views/OnboardingScreen.qml", "", ""},
    {"/home", "HomeScreen", "features/home/views/HomeScreen.qml", "", ""},
    {"/agents", "AgentListScreen", "app/qml/pages/AgentListScreen.qml", "", ""},
    {"/agents/:id", "AgentDetailScreen", "app/qml/pages/AgentDetailScreen.qml", ":id", "agentId"},
    {"/agents/:id/onboard", "AgentOnboardingScreen", "features/agents/views/AgentOnboardingScreen.qml", ":id",
     "agentId"},
    {"/agents/:id/self-notes", "AgentSelfNotesScreen", "features/memory/views/AgentSelfNotesScreen.qml", ":id",
     "agentId"},
    {"/chat/:agentId", "ChatScreen", "features/chat/views/ChatScreen.qml", ":agentId", "agentId"},
    {"/chat-search", "ChatSearchScreen", "features/chat/views/ChatSearchScreen.qml", "", ""},
    {"/integrations", "IntegrationsScreen", "features/integrations/views/IntegrationsScreen.qml", "", ""},
    {"/integrations/imap", "ImapAccountsScreen", "features/integrations/views/ImapAccountsScreen.qml", "", ""},
    {"/integrations/mcp", "McpCatalogueScreen", "features/integrations/views/McpCatalogueScreen.qml", "", ""},
    {"/memory", "MemoryScreen", "features/memory/views/MemoryScreen.qml", "", ""},
    {"/briefings", "BriefingsScreen", "", "", ""},
    {"/triage", "InboxTriageScreen", "", "", ""},
    {"/tasks", "TasksScreen", "", "", ""},
    {"/settings", "SettingsScreen", "features/settings/views/SettingsScreen.qml", "", ""},
    {"/settings/permissions", "PermissionsScreen", "features/permissions/views/PermissionsScreen.qml", "", ""},
    {"/settings/hierarchy", "HierarchyScreen", "", "", ""},
    {"/teams/canvas", "HierarchyCanvasScreen", "", "", ""},
    {"/settings/shortcuts", "ShortcutsScreen", "features/settings/views/ShortcutsScreen.qml", "", ""},
    {"/teams", "TeamListScreen", "", "", ""},
    {"/teams/map", "TeamCanvasScreen", "", "", ""},
    {"/automation", "AutomationScreen", "", "", ""},
    {"/workflows", "WorkflowListScreen", "", "", ""},
    {"/workflows/:id", "WorkflowBuilderScreen", "", ":id", "workflowId"},
    {"/skills", "SkillMarketplaceScreen", "features/skills/views/SkillMarketplaceScreen.qml", "", ""},
    {"/analytics", "AnalyticsScreen", "features/analytics/views/AnalyticsScreen.qml", "", ""},
    {"/canvas", "CanvasScreen", "features/canvas/views/CanvasScreen.qml", "", ""},
    {"/skills/builder/:skillId", "SkillBuilderScreen", "features/skills/views/SkillBuilderScreen.qml", ":skillId",
     "skillId"},
    {"/templates", "AgentTemplateGalleryScreen", "features/agents/views/AgentTemplateGalleryScreen.qml", "", ""},
    {"/admin", "AdminScreen", "", "", ""},
    {"/admin/members", "MembersScreen", "", "", ""},
    {"/admin/billing", "BillingScreen", "", "", ""},
    {"/admin/policies", "PoliciesScreen", "", "", ""},
    {"/admin/audit", "AuditLogScreen", "", "", ""},
    {"/admin/sso", "SsoScreen", "", "", ""},
    {"/admin/api-tokens", "ApiTokensScreen", "", "", ""},
    {"/admin/deployment", "DeploymentScreen", "", "", ""},
    {"/admin/compliance", "ComplianceScreen", "", "", ""},
    {"/admin/reports", "ReportsScreen", "", "", ""},
};

// Reads the bytes as Latin-1, so the strings in these tables must stay ASCII; a UTF-8 character
// would turn into several.
QString text(const char *s) { return QString::fromLatin1(s); }

// Compares the pattern text as it stands and does no matching: "/agents/:id" is found under that
// spelling, while "/agents/a-1" gives -1.
int indexOf(const std::vector<RouteDefinition> &routes, const char *path) {
    for (size_t i = 0; i < routes.size(); ++i)
        if (routes[i].path == QLatin1String(path)) return int(i);
    return -1;
}

} // namespace

TEST(RouteTable, EveryRouteInItsPlaceWithItsScreenFileAndParameter) {
    const auto routes = appRouteTable();
    // Asserted before the loop, which uses the route's position as an index into kTable and would
    // run past its end if there were more routes than rows.
    ASSERT_EQ(routes.size(), std::size(kTable));
    for (size_t i = 0; i < routes.size(); ++i) {
        const Row &row = kTable[i];
        const RouteDefinition &route = routes[i];
        SCOPED_TRACE(row.path);
        EXPECT_EQ(route.path.toStdString(), row.path);
        EXPECT_EQ(route.screen.toStdString(), row.screen);
        EXPECT_EQ(route.component.toStdString(), row.file);
        const QString parameter = text(row.parameter);
        // For such a route the arguments function itself must be unset; a function returning an
        // empty map would fail here.
        if (parameter.isEmpty()) {
            EXPECT_FALSE(route.arguments) << "a screen without parameters takes no arguments";
            continue;
        }
        ASSERT_TRUE(route.arguments);
        RouteState state;
        state.matchedLocation = route.path;
        // The mark selects where the value comes from and mid(1) drops it: ":id" becomes the path
        // parameter "id", and "a b/1" must come out as {"agentId": "a b/1"}. The space and the
        // slash show that the value is passed on as it is, neither encoded nor split.
        if (parameter.startsWith(u':')) {
            state.pathParameters.insert(parameter.mid(1), QStringLiteral("a b/1"));
            EXPECT_EQ(route.arguments(state), (QVariantMap{{text(row.property), QStringLiteral("a b/1")}}));
        } else {
            // The query parameter becomes a bool. For "/login" a state without "signup" must give
            // {"signupMode": false}, not an empty map, and "signup=true" must give true. A query
            // parameter that carries text would need a branch of its own here.
            EXPECT_EQ(route.arguments(state), (QVariantMap{{text(row.property), false}}));
            state.queryParameters.insert(parameter.mid(1), QStringLiteral("true"));
            EXPECT_EQ(route.arguments(state), (QVariantMap{{text(row.property), true}}));
        }
    }
}

// Matching takes the first route that fits, so a route must keep its place
// relative to the routes sharing its first segments.
TEST(RouteTable, RoutesSharingTheirStartKeepTheirOrder) {
    const auto routes = appRouteTable();
    // The two paths of a pair need not be neighbours, as their positions are compared and not
    // their distance: "/analytics" and "/canvas" stand between "/skills" and
    // "/skills/builder/:skillId".
    const std::pair<const char *, const char *> before[] = {
        {"/agents", "/agents/:id"},
        {"/agents/:id", "/agents/:id/onboard"},
        {"/agents/:id/onboard", "/agents/:id/self-notes"},
        {"/chat/:agentId", "/chat-search"},
        {"/integrations", "/integrations/imap"},
        {"/settings", "/settings/permissions"},
        {"/settings/hierarchy", "/teams/canvas"},
        {"/teams/canvas", "/teams"},
        {"/teams", "/teams/map"},
        {"/workflows", "/workflows/:id"},
        {"/skills", "/skills/builder/:skillId"},
        {"/admin", "/admin/members"},
    };
    for (const auto &[first, second] : before) {
        const int a = indexOf(routes, first), b = indexOf(routes, second);
        // A missing first path gives -1 and would pass the order check below, hence this
        // assertion. A missing second path fails that check by itself, since -1 is not above a
        // valid index.
        ASSERT_GE(a, 0) << first;
        EXPECT_LT(a, b) << first << " is tried before " << second;
    }
    struct Case {
        const char *path;
        const char *route;
    };
    // The number of segments decides several of these. "/agents/onboard" has two, so "onboard" is
    // taken for the agent's id, while "/agents/a-1/onboard" has three and reaches the onboarding
    // route. In the same way "/chat/chat-search" opens a chat whose id is "chat-search", not the
    // search screen.
    const Case cases[] = {
        {"/agents/onboard", "/agents/:id"},          {"/agents/a-1/onboard", "/agents/:id/onboard"},
        {"/agents/self-notes", "/agents/:id"},       {"/agents/a-1/self-notes", "/agents/:id/self-notes"},
        {"/skills/builder/s9", "/skills/builder/:skillId"}, {"/workflows/w1", "/workflows/:id"},
        {"/teams/canvas", "/teams/canvas"},          {"/teams/map", "/teams/map"},
        {"/chat/chat-search", "/chat/:agentId"},
    };
    for (const auto &c : cases) {
        const auto match = matchRoute(routes, text(c.path));
        ASSERT_TRUE(match.has_value()) << c.path;
        // Comparing positions shows which route won, not just that some route fitted.
        EXPECT_EQ(match->index, indexOf(routes, c.route)) << c.path;
    }
    // A pattern has to cover the whole path: "/skills/builder" lacks the skill's id, "/chat" lacks
    // the agent's id, and the first agent path has one segment more than the longest agent route.
    for (const char *path : {"/skills/builder", "/agents/a-1/onboard/x", "/chat"})
        EXPECT_FALSE(matchRoute(routes, text(path)).has_value()) << path;
}

// What QML reads (App.routes, the router the container builds) is that same
// table: each route shows its own file, or the "coming soon" page under its
// screen's name.
TEST(RouteTable, TheRouterAndTheFacadeShowTheComposedTable) {
    Container container;
    // The facade is built on the same container the router is read from, so both lists below
    // describe one app. It is declared after the container and therefore destroyed before it.
    auto app = std::make_unique<AppFacade>(container);
    const auto &routerRoutes = container.read(routerProvider).routes();
    const QVariantList shown = app->routes();
    // Both sizes are asserted because the loop runs over the rows of kTable: surplus routes at the
    // end of either list would otherwise go unnoticed, and a shorter list would be read past its
    // end.
    ASSERT_EQ(routerRoutes.size(), std::size(kTable));
    ASSERT_EQ(shown.size(), qsizetype(std::size(kTable)));
    for (size_t i = 0; i < std::size(kTable); ++i) {
        const Row &row = kTable[i];
        SCOPED_TRACE(row.path);
        EXPECT_EQ(routerRoutes[i].path.toStdString(), row.path);
        // A key absent from the map reads as an empty string, which then differs from the row's
        // text, so a renamed key fails the test.
        const QVariantMap route = shown.at(qsizetype(i)).toMap();
        EXPECT_EQ(route.value("path").toString().toStdString(), row.path);
        EXPECT_EQ(route.value("screen").toString().toStdString(), row.screen);
        // The first character tells whether the row has a file. "/home" gives
        // "qrc:/qt/qml/Corvanell/features/home/views/HomeScreen.qml", while "/tasks" has an empty
        // string and gives the same prefix followed by "app/qml/pages/ComingSoonPage.qml".
        const QString file = *row.file ? text(row.file) : QStringLiteral("app/qml/pages/ComingSoonPage.qml");
        EXPECT_EQ(route.value("componentUrl").toString().toStdString(), "qrc:/qt/qml/Corvanell/" + file.toStdString());
        // Many routes share that one page, so the screen's name has to travel as a property; for
        // "/tasks" it is "TasksScreen".
        if (!*row.file) {
            EXPECT_EQ(route.value("properties").toMap().value("screenName").toString().toStdString(), row.screen);
        }
    }
    container.dispose();
}

} // namespace route_table_test
