/*
 * Describes agents to the shared record sync: the table descriptor gives the table name, the ways
 * to read an agent's id and name, and the JSON conversions, and the constructor passes it on with
 * the session service and the log.
 */
#include "features/agents/services/agent_cloud_sync.h"

#include "features/agents/agents_log.h"

namespace corvanell {

namespace {
CloudTableKind<Agent> agentTable() {
    return {QStringLiteral("agents"),
            QStringLiteral("agent"),
            QStringLiteral("name"),
            [](const Agent &a) { return a.id; },
            [](const Agent &a) { return a.name; },
            &Agent::fromJson,
            [](const Agent &a) { return a.toJson(); }};
}
} // namespace

const AppLogger &AgentCloudSync::logger() {
    static const AppLogger log(lcAgents, "AgentCloudSync");
    return log;
}

AgentCloudSync::AgentCloudSync(std::shared_ptr<SupabaseAuthService> auth)
    : CloudRecordSync(std::move(auth), agentTable(), logger()) {}

const Provider<AgentCloudSync> agentCloudSyncProvider{"agentCloudSync", perUser, [](Ref &ref) {
    // Watching registers the dependency; the hold below supplies the shared pointer that keeps the
    // session service alive as long as the sync.
    ref.watch(supabaseAuthProvider);
    return std::make_unique<AgentCloudSync>(ref.container().hold(supabaseAuthProvider));
}};

} // namespace corvanell
