#include "features/permissions/services/agent_permissions_migrator.h"

#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger log("PermissionsMigration");
}

AgentPermissionsMigrator::AgentPermissionsMigrator(ListAgents listAgents, CapabilityGrantsRepository &grants,
                                                   AgentToolRegistry &tools, LocalStorageService &preferences)
    : m_listAgents(std::move(listAgents)), m_grants(grants), m_tools(tools), m_preferences(preferences) {}

QCoro::Task<int> AgentPermissionsMigrator::runIfNeeded() {
    if (m_preferences.getBool(kFlag).value_or(false)) {
        log.info(QStringLiteral("Permissions migration already complete, skipped"));
        co_return 0;
    }
    const QList<QJsonObject> agents = co_await m_listAgents();
    if (!agents.isEmpty()) {
        // Converting legacy flags needs the capability model; until it is
        // here the flag stays unset so the conversion runs once it is.
        co_return 0;
    }
    co_await m_preferences.setBool(kFlag, true);
    co_return 0;
}

} // namespace corvanell
