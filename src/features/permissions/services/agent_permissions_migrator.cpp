/*
 * Merges the agents' old permission flags into one table of modes per integration, then writes
 * that table as grants. Agents are first combined by raising modes, and only afterwards do the
 * approval lists lower them. The completion flag is read at the start and set at the end, so a
 * finished run is not repeated.
 */
#include "features/permissions/services/agent_permissions_migrator.h"

#include "core/utils/logger.h"
#include "features/permissions/permissions_log.h"

namespace corvanell {

namespace {
const AppLogger agentPermissionsMigratorLog(lcPermissions, "Path20Migrator");

// The modes of one integration, by capability position; unset until first touched.
using ModeTable = std::array<std::optional<CapabilityMode>, 5>;

// Only ever moves a mode upwards, which relies on CapabilityMode being ordered from least to most
// permissive. A slot at off becomes always, and a later lower mode leaves it there.
void raise(ModeTable &table, ToolCapability capability, CapabilityMode mode) {
    auto &slot = table[static_cast<std::size_t>(capability)];
    if (!slot || *slot < mode) slot = mode;
}
} // namespace

AgentPermissionsMigrator::AgentPermissionsMigrator(CapabilityGrantsRepository &grants, const AgentToolRegistry &tools,
                                                   LocalStorageService &preferences, AgentLoader loadAgents)
    : m_grants(grants), m_tools(tools), m_preferences(preferences), m_loadAgents(std::move(loadAgents)) {}

// A flag that was never stored counts as not complete.
bool AgentPermissionsMigrator::isComplete() const { return m_preferences.getBool(kFlag).value_or(false); }

QCoro::Task<int> AgentPermissionsMigrator::runIfNeeded() {
    if (isComplete()) {
        agentPermissionsMigratorLog.info(QStringLiteral("skipped \u2014 already complete"));
        co_return 0;
    }
    // The run continues on locals, so no member is read after the first wait; the repository and
    // the preferences still have to outlive it.
    CapabilityGrantsRepository &grants = m_grants;
    LocalStorageService &preferences = m_preferences;
    const AgentToolRegistry tools = m_tools;
    const QList<Agent> agents = co_await m_loadAgents();
    // Having no agents also completes the migration, so agents created later are not migrated.
    if (agents.isEmpty()) {
        agentPermissionsMigratorLog.info(QStringLiteral("no agents \u2014 marking complete and exiting"));
        co_await preferences.setBool(kFlag, true);
        co_return 0;
    }

    // A hash has no dependable order, so this list keeps the integrations in the order they were
    // first met, for writing.
    QStringList integrationOrder;
    QHash<QString, ModeTable> table;
    QStringList approvalSet;
    for (const Agent &agent : agents) {
        for (const QString &name : agent.permissions.requireApprovalFor)
            if (!approvalSet.contains(name)) approvalSet << name;
        QStringList integrations;
        for (const QString &name : agent.enabledTools) {
            const ToolExecutorPtr tool = tools.find(name);
            if (!tool) continue;
            const QString id = tool->definition().integrationId();
            if (!integrations.contains(id)) integrations << id;
        }
        for (const QString &id : integrations) {
            // Core tools get no grant, since the resolver allows them without one.
            if (id == u"core") continue;
            // Has to come before the table access below, which inserts the id.
            if (!table.contains(id)) integrationOrder << id;
            ModeTable &modes = table[id];
            for (auto &slot : modes)
                if (!slot) slot = CapabilityMode::off;
            // Having any known tool of an integration enabled is enough for read. The other flags
            // only raise: if one agent may send and the next may not, send stays at always.
            raise(modes, ToolCapability::read, CapabilityMode::always);
            if (agent.permissions.canModifyFiles) raise(modes, ToolCapability::modify, CapabilityMode::always);
            if (agent.permissions.canSendMessages) raise(modes, ToolCapability::send, CapabilityMode::always);
            if (agent.permissions.canSpendMoney) raise(modes, ToolCapability::spend, CapabilityMode::always);
        }
    }

    // Runs after all agents are merged; otherwise a later agent's flag would raise a narrowed mode
    // back to always.
    for (const QString &name : approvalSet) {
        const ToolExecutorPtr tool = tools.find(name);
        if (!tool) continue;
        const ToolDefinition definition = tool->definition();
        const QString id = definition.integrationId();
        if (id == u"core" || !table.contains(id)) continue;
        auto &slot = table[id][static_cast<std::size_t>(definition.capability)];
        // Narrows the whole capability, not just the named tool: one listed send tool puts all
        // sending on that integration under approval. A mode that is off stays off.
        if (slot == CapabilityMode::always) slot = CapabilityMode::withApproval;
    }

    int count = 0;
    for (const QString &id : integrationOrder) {
        const ModeTable &modes = table.value(id);
        for (ToolCapability capability : allToolCapabilities) {
            // Named, not a braced temporary in the co_await expression (which
            // this compiler destroys twice).
            IntegrationCapabilityGrant grant{id, capability,
                                             modes[static_cast<std::size_t>(capability)].value_or(CapabilityMode::off)};
            co_await grants.upsertGrant(std::move(grant));
            ++count;
        }
    }
    // Set last, so a failed write leaves the migration to run again. Repeating it adds no
    // duplicates, because upsertGrant replaces by key.
    co_await preferences.setBool(kFlag, true);
    agentPermissionsMigratorLog.info(QStringLiteral("migrated %1 grants from %2 agents").arg(count).arg(agents.size()));
    co_return count;
}

} // namespace corvanell
