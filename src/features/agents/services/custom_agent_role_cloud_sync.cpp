/*
 * Gives the generic record sync what it needs to store agent roles: the table description with its
 * JSON conversions, a logger and the session service.
 */
#include "features/agents/services/custom_agent_role_cloud_sync.h"

#include "features/agents/agents_log.h"

namespace corvanell {

namespace {
CloudTableKind<AgentRoleTemplate> roleTable() {
    return {QStringLiteral("custom_agent_roles"),
            QStringLiteral("role"),
            QStringLiteral("display_name"),
            [](const AgentRoleTemplate &r) { return r.id; },
            [](const AgentRoleTemplate &r) { return r.displayName; },
            &AgentRoleTemplate::fromJson,
            [](const AgentRoleTemplate &r) { return r.toJson(); }};
}
} // namespace

// Static because the constructor passes it to the base class before this object is complete.
const AppLogger &CustomAgentRoleCloudSync::logger() {
    static const AppLogger log(lcAgents, "RoleSync");
    return log;
}

CustomAgentRoleCloudSync::CustomAgentRoleCloudSync(std::shared_ptr<SupabaseAuthService> auth)
    : CloudRecordSync(std::move(auth), roleTable(), logger()) {}

// hold supplies the shared pointer, so the sync co-owns the session service it was built with.
const Provider<CustomAgentRoleCloudSync> customAgentRoleCloudSyncProvider{"customAgentRoleCloudSync", perUser, [](Ref &ref) {
    ref.watch(supabaseAuthProvider);
    return std::make_unique<CustomAgentRoleCloudSync>(ref.container().hold(supabaseAuthProvider));
}};

} // namespace corvanell
