#include "core/navigation/app_routes.h"

#include "core/auth/password_recovery_state.h"

namespace corvanell {

namespace {

RouteDefinition plain(const char *path, const char *screen) {
    return {QString::fromLatin1(path), QString::fromLatin1(screen), {}};
}

// A screen that takes one path parameter as the property `property`.
RouteDefinition withParameter(const char *path, const char *screen, const char *parameter, const char *property) {
    const QString param = QString::fromLatin1(parameter);
    const QString prop = QString::fromLatin1(property);
    return {QString::fromLatin1(path), QString::fromLatin1(screen), [param, prop](const RouteState &state) {
                return QVariantMap{{prop, state.pathParameters.value(param)}};
            }};
}

// A route whose screen exists: `file` is its QML file in the module.
RouteDefinition built(RouteDefinition route, const char *file) {
    route.component = QString::fromLatin1(file);
    return route;
}

const QString kWelcome = QStringLiteral("/welcome");
const QString kLogin = QStringLiteral("/login");
const QString kResetPassword = QStringLiteral("/reset-password");
const QString kOnboarding = QStringLiteral("/onboarding");
const QString kHome = QStringLiteral("/home");

} // namespace

std::vector<RouteDefinition> appRouteTable() {
    return {
        built(plain("/welcome", "WelcomeScreen"), "features/auth/views/WelcomeScreen.qml"),
        built({QStringLiteral("/login"), QStringLiteral("LoginScreen"),
               [](const RouteState &state) {
                   return QVariantMap{{QStringLiteral("signupMode"), state.queryParameters.value(QStringLiteral(
                                                                         "signup")) == QLatin1String("true")}};
               }},
              "features/auth/views/LoginScreen.qml"),
        built(plain("/reset-password", "ResetPasswordScreen"), "features/auth/views/ResetPasswordScreen.qml"),
        built(plain("/onboarding", "OnboardingScreen"), "features/onboarding/views/OnboardingScreen.qml"),
        built(plain("/home", "HomeScreen"), "features/home/views/HomeScreen.qml"),
        built(plain("/agents", "AgentListScreen"), "app/qml/pages/AgentListScreen.qml"),
        built(withParameter("/agents/:id", "AgentDetailScreen", "id", "agentId"),
              "app/qml/pages/AgentDetailScreen.qml"),
        built(withParameter("/agents/:id/onboard", "AgentOnboardingScreen", "id", "agentId"),
              "features/agents/views/AgentOnboardingScreen.qml"),
        built(withParameter("/agents/:id/self-notes", "AgentSelfNotesScreen", "id", "agentId"),
              "features/memory/views/AgentSelfNotesScreen.qml"),
        built(withParameter("/chat/:agentId", "ChatScreen", "agentId", "agentId"), "features/chat/views/ChatScreen.qml"),
        built(plain("/chat-search", "ChatSearchScreen"), "features/chat/views/ChatSearchScreen.qml"),
        built(plain("/integrations", "IntegrationsScreen"), "features/integrations/views/IntegrationsScreen.qml"),
        built(plain("/integrations/imap", "ImapAccountsScreen"), "features/integrations/views/ImapAccountsScreen.qml"),
        built(plain("/integrations/mcp", "McpCatalogueScreen"), "features/integrations/views/McpCatalogueScreen.qml"),
        built(plain("/memory", "MemoryScreen"), "features/memory/views/MemoryScreen.qml"),
        plain("/briefings", "BriefingsScreen"),
        plain("/triage", "InboxTriageScreen"),
        plain("/tasks", "TasksScreen"),
        built(plain("/settings", "SettingsScreen"), "features/settings/views/SettingsScreen.qml"),
        built(plain("/settings/permissions", "PermissionsScreen"), "features/permissions/views/PermissionsScreen.qml"),
        plain("/settings/hierarchy", "HierarchyScreen"),
        plain("/teams/canvas", "HierarchyCanvasScreen"),
        built(plain("/settings/shortcuts", "ShortcutsScreen"), "features/settings/views/ShortcutsScreen.qml"),
        plain("/teams", "TeamListScreen"),
        plain("/teams/map", "TeamCanvasScreen"),
        plain("/automation", "AutomationScreen"),
        plain("/workflows", "WorkflowListScreen"),
        withParameter("/workflows/:id", "WorkflowBuilderScreen", "id", "workflowId"),
        built(plain("/skills", "SkillMarketplaceScreen"), "features/skills/views/SkillMarketplaceScreen.qml"),
        built(plain("/analytics", "AnalyticsScreen"), "features/analytics/views/AnalyticsScreen.qml"),
        built(plain("/canvas", "CanvasScreen"), "features/canvas/views/CanvasScreen.qml"),
        built(withParameter("/skills/builder/:skillId", "SkillBuilderScreen", "skillId", "skillId"),
              "features/skills/views/SkillBuilderScreen.qml"),
        built(plain("/templates", "AgentTemplateGalleryScreen"),
              "features/agents/views/AgentTemplateGalleryScreen.qml"),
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

AppRouter::Redirect appRedirect(AppRedirectInputs in) {
    return [in = std::move(in)](const RouteState &state) -> std::optional<QString> {
        const QString &at = state.matchedLocation;
        if (in.recoveryActive && in.recoveryActive() && at != kResetPassword) return kResetPassword;
        const bool signedIn = in.isSignedIn && in.isSignedIn();
        if (!signedIn && at != kWelcome && at != kLogin && at != kResetPassword) return kWelcome;
        const bool knownIncomplete = in.onboardingKnownIncomplete && in.onboardingKnownIncomplete();
        if (signedIn && (at == kWelcome || at == kLogin))
            return in.onboardingCompleteAtStart && !knownIncomplete ? kHome : kOnboarding;
        if (at == kOnboarding && in.onboardingComplete && in.onboardingComplete()) return kHome;
        return std::nullopt;
    };
}

QString appInitialLocation(bool signedIn, bool onboardingComplete) {
    if (!signedIn) return kWelcome;
    return onboardingComplete ? kHome : kOnboarding;
}

std::unique_ptr<AppRouter> buildAppRouter(std::unique_ptr<RouterSession> session, OnboardingFlagReader onboardingFlag,
                                          PasswordRecoveryState &recovery) {
    auto readFlag = [onboardingFlag] { return onboardingFlag ? onboardingFlag().value_or(false) : false; };
    const bool atStart = readFlag();
    RouterSession *s = session.get();
    // Recovery holds from the recovery sign-in itself: the handler turns the
    // flag on only once the verification returns, after the sign-in was
    // announced, and no other screen should show in between.
    auto knownIncomplete = [onboardingFlag] {
        const std::optional<bool> flag = onboardingFlag ? onboardingFlag() : std::nullopt;
        return flag.has_value() && !*flag;
    };
    AppRedirectInputs inputs{[s] { return s->isAuthenticated(); },
                             [&recovery, s] { return recovery.active() || s->isPasswordRecoverySignIn(); }, readFlag,
                             atStart, knownIncomplete};
    auto router = std::make_unique<AppRouter>(AppRouter::Options{appRouteTable(), appRedirect(std::move(inputs)),
                                                                 appInitialLocation(s->isAuthenticated(), atStart), 5});
    session->setParent(router.get());
    QObject::connect(s, &RouterSession::authStateChanged, router.get(), &AppRouter::refresh);
    // A verified recovery link announces the sign-in before it turns the
    // recovery mode on; following the flag too brings the user to the reset
    // screen whichever comes first.
    QObject::connect(&recovery, &PasswordRecoveryState::activeChanged, router.get(), &AppRouter::refresh);
    session.release();
    return router;
}

} // namespace corvanell
