#include "features/integrations/services/mcp_connection_manager.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/mcp_server_cloud_sync.h"
#include "features/integrations/services/mcp_server_repository.h"

#include <QPointer>
#include <QSet>

namespace corvanell {

namespace {
const AppLogger mcpConnectionManagerLog(lcIntegrations, "MCP");

const QString kRejected = QStringLiteral(
    "The server rejected the connection. Check the URL and (if required) the bearer token, then try again.");
} // namespace

McpConnectionManager::McpConnectionManager(std::shared_ptr<McpServerRepository> repository,
                                           std::shared_ptr<McpServerCloudSync> cloud, std::shared_ptr<Clock> clock,
                                           McpClientSettings clientSettings)
    : m_repository(std::move(repository)), m_cloud(std::move(cloud)), m_clock(std::move(clock)),
      m_clientSettings(std::move(clientSettings)) {
    if (m_cloud)
        m_mirror = std::make_shared<OrderedCloudWrites<McpServerConfig>>(
            m_cloud, mcpConnectionManagerLog, QStringLiteral("MCP cloud upsert deferred for %1 \u2014 will retry on next mutation."));
}

McpConnectionManager::~McpConnectionManager() {
    for (const auto &s : m_servers)
        if (s.client) s.client->disconnect();
}

const McpServerState *McpConnectionManager::find(const QString &id) const {
    for (const auto &s : m_servers)
        if (s.config.id == id) return &s;
    return nullptr;
}

void McpConnectionManager::publish(QList<McpServerState> servers) {
    m_servers = std::move(servers);
    Q_EMIT serversChanged();
}

template <class F>
void McpConnectionManager::updateById(const QString &id, F change) {
    QList<McpServerState> next = m_servers;
    bool any = false;
    for (auto &s : next) {
        if (s.config.id != id) continue;
        s = change(s);
        any = true;
    }
    if (any) publish(std::move(next));
}

McpTransportSettings McpConnectionManager::transportFor(const McpServerConfig &config) {
    McpTransportSettings t;
    t.serverUrl = config.serverUrl;
    t.headers.append({QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Corvanell-AI/1.0")});
    for (const auto &[name, value] : config.headers) {
        bool replaced = false;
        for (auto &[have, old] : t.headers) {
            if (have.compare(name, Qt::CaseInsensitive) == 0) {
                old = value;
                replaced = true;
            }
        }
        if (!replaced) t.headers.append({name, value});
    }
    t.bearerToken = config.token;
    return t;
}

QCoro::Task<> McpConnectionManager::hydrate() {
    QPointer self = this;
    const auto repository = m_repository;
    const auto cloud = m_cloud;
    const QList<McpServerConfig> stored = co_await repository->loadAll();
    if (!self) co_return;
    QSet<QString> ids;
    for (const auto &s : self->m_servers) ids.insert(s.config.id);
    QList<McpServerState> added;
    for (const auto &c : stored) {
        if (ids.contains(c.id)) continue;
        ids.insert(c.id);
        added.append(McpServerState{c});
    }
    if (!added.isEmpty()) {
        self->publish(self->m_servers + added);
        mcpConnectionManagerLog.info(QStringLiteral("MCP hydrated %1 local config(s).").arg(added.size()));
    }
    if (!cloud || !cloud->isAvailable()) co_return;
    const auto fetched = co_await cloud->fetchAll();
    if (!self) co_return;
    if (!fetched) {
        mcpConnectionManagerLog.info(QStringLiteral("MCP cloud hydrate skipped \u2014 fetch failed."));
        co_return;
    }
    ids.clear();
    for (const auto &s : self->m_servers) ids.insert(s.config.id);
    QList<McpServerState> cloudOnly;
    for (McpServerConfig c : *fetched) {
        if (ids.contains(c.id)) continue;
        ids.insert(c.id);
        std::optional<QString> token = co_await repository->readToken(c.id);
        if (!self) co_return;
        if (token && token->isEmpty()) token.reset();
        c.token = token;
        cloudOnly.append(McpServerState{c});
    }
    if (cloudOnly.isEmpty()) co_return;
    // Servers another hydrate added meanwhile are not added twice.
    QList<McpServerState> next = self->m_servers;
    int count = 0;
    for (const auto &s : cloudOnly) {
        if (self->find(s.config.id)) continue;
        next.append(s);
        ++count;
    }
    self->publish(next);
    try {
        co_await repository->save(next);
    } catch (...) {  // the list in memory stands; the next save writes it
        mcpConnectionManagerLog.warning(QStringLiteral("MCP cloud-mirror save failed: ") + currentExceptionText());
    }
    mcpConnectionManagerLog.info(QStringLiteral("MCP hydrated %1 cloud-only config(s).").arg(count));
}

void McpConnectionManager::addServer(McpServerConfig config) {
    publish(m_servers + QList<McpServerState>{McpServerState{config}});
    detach(persistAfterAdd(config), "MCP");
    if (m_mirror) m_mirror->upsert(std::move(config));
}

QCoro::Task<> McpConnectionManager::persistAfterAdd(McpServerConfig config) {
    QPointer self = this;
    const auto repository = m_repository;
    try {
        co_await repository->setToken(config.id, config.token);
        if (!self) co_return;
        co_await repository->save(self->m_servers);
    } catch (...) {  // logged; the list in memory stands
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.warning(QStringLiteral("MCP server persist failed: ") + error);
        mcpConnectionManagerLog.error(QStringLiteral("mcp persist trace"), error);
    }
}

int McpConnectionManager::pendingMirrorWrites() const { return m_mirror ? m_mirror->pending() : 0; }

QCoro::Task<> McpConnectionManager::pushAll() {
    const auto cloud = m_cloud;
    if (!cloud || !cloud->isAvailable()) co_return;
    const QList<McpServerState> servers = m_servers;
    int ok = 0;
    int failed = 0;
    for (const auto &s : servers) {
        const bool written = co_await cloud->upsert(s.config);
        if (written) ++ok;
        else ++failed;
    }
    McpServerCloudSync::logger().info(
        QStringLiteral("initial push: %1 succeeded, %2 failed.").arg(ok).arg(failed));
}

QCoro::Task<bool> McpConnectionManager::connectServer(QString id) {
    const McpServerState *found = find(id);
    if (!found) co_return false;
    const McpServerConfig config = found->config;
    QPointer self = this;
    const auto clock = m_clock;
    const McpClientSettings settings = m_clientSettings;
    try {
        mcpConnectionManagerLog.info(QStringLiteral("Connecting to MCP server: %1 (%2)")
                     .arg(config.displayName, mcpLoggableOrigin(config.serverUrl)));
        McpConnectOutcome outcome = co_await McpClient::connect(settings, transportFor(config), clock);
        if (!self) {
            if (outcome.client) outcome.client->disconnect();
            co_return false;
        }
        if (!outcome.client) {
            mcpConnectionManagerLog.warning(QStringLiteral("MCP connection failed: ") + outcome.error);
            self->updateById(id, [&](const McpServerState &s) {
                return s.copyWith(false, {.error = QStringLiteral("Connection failed: ") + outcome.error});
            });
            co_return false;
        }
        const auto client = outcome.client;
        const QList<McpToolInfo> listed = co_await client->listTools();
        if (!self) {
            client->disconnect();
            co_return false;
        }
        QList<McpDiscoveredTool> tools;
        for (const auto &t : listed) tools.append({t.name, t.description});
        mcpConnectionManagerLog.info(QStringLiteral("MCP server %1 connected. %2 tools discovered.")
                     .arg(config.displayName)
                     .arg(tools.size()));
        // A client an earlier connection of this server left open is closed.
        if (const McpServerState *old = self->find(id); old && old->client && old->client != client)
            old->client->disconnect();
        self->updateById(id, [&](const McpServerState &s) {
            return s.copyWith(true, {.tools = tools, .client = client, .clearError = true});
        });
        co_return true;
    } catch (...) {  // becomes the state's error
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.error(QStringLiteral("MCP connect failed for ") + config.displayName, error);
        if (self)
            self->updateById(id, [&](const McpServerState &s) {
                return s.copyWith(false, {.error = QStringLiteral("Connection error: ") + error});
            });
        co_return false;
    }
}

QCoro::Task<TestConnectResult> McpConnectionManager::testConnect(McpServerConfig config) {
    const auto clock = m_clock;
    const McpClientSettings settings = m_clientSettings;
    try {
        McpConnectOutcome outcome = co_await McpClient::connect(settings, transportFor(config), clock);
        if (!outcome.client) co_return TestConnectError{kRejected};
        const auto client = outcome.client;
        QList<McpToolInfo> tools;
        try {
            tools = co_await client->listTools();
        } catch (...) {  // reported to the user as the result
            mcpConnectionManagerLog.warning(QStringLiteral("MCP tool discovery failed for server %1: %2")
                        .arg(config.id, currentExceptionText()));
            const QString error = currentExceptionText();
            client->disconnect();
            co_return TestConnectError{QStringLiteral("Connected but tool discovery failed: ") + error};
        }
        client->disconnect();
        co_return TestConnectOk{int(tools.size())};
    } catch (...) {  // reported to the user as the result
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.warning(QStringLiteral("MCP test-connect threw for %1: %2").arg(config.id, error));
        mcpConnectionManagerLog.error(QStringLiteral("mcp test-connect trace"), error);
        co_return TestConnectError{QStringLiteral("Connection error: ") + error};
    }
}

QCoro::Task<McpCallOutcome> McpConnectionManager::callTool(QString id, QString toolName, QJsonObject arguments) {
    const McpServerState *found = find(id);
    if (!found) co_return McpCallOutcome{QStringLiteral("Server not found: ") + id, true};
    if (!found->connected) co_return McpCallOutcome{QStringLiteral("Server not connected: ") + id, true};
    if (!found->client) co_return McpCallOutcome{QStringLiteral("No client for server ") + id, true};
    const auto client = found->client;
    try {
        const McpToolResult result = co_await client->callTool(toolName, arguments);
        QString text;
        bool any = false;
        for (const auto &item : result.content) {
            if (item.type != u"text") continue;
            text += item.text + QLatin1Char('\n');
            any = true;
        }
        if (!any)
            co_return McpCallOutcome{result.isError ? QStringLiteral("The tool reported an error without a message.")
                                                    : QStringLiteral("Tool completed with no text output."),
                                     result.isError};
        while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
        co_return McpCallOutcome{text, result.isError};
    } catch (...) {  // becomes the returned failure text
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.error(QStringLiteral("MCP callTool failed: %1 on %2").arg(toolName, id), error);
        co_return McpCallOutcome{QStringLiteral("Tool call failed: ") + error, true};
    }
}

QCoro::Task<> McpConnectionManager::disconnectServer(QString id) {
    const McpServerState *found = find(id);
    if (!found) co_return;
    if (found->client) found->client->disconnect();
    updateById(id, [](const McpServerState &s) { return s.copyWith(false, {.tools = QList<McpDiscoveredTool>{}}); });
    co_return;
}

QCoro::Task<> McpConnectionManager::removeServer(QString id) {
    QPointer self = this;
    const auto repository = m_repository;
    co_await disconnectServer(id);
    if (!self) co_return;
    QList<McpServerState> kept;
    for (const auto &s : self->m_servers)
        if (s.config.id != id) kept.append(s);
    self->publish(kept);
    try {
        co_await repository->remove(id, kept);
    } catch (...) {  // logged; the list in memory stands
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.warning(QStringLiteral("MCP server delete-from-storage failed: ") + error);
        mcpConnectionManagerLog.error(QStringLiteral("mcp delete trace"), error);
    }
    if (self && self->m_mirror) self->m_mirror->remove(id);
}

const Provider<McpConnectionManager> mcpConnectionManagerProvider{"mcpConnectionManager", perUser, [](Ref &ref) {
    Container &c = ref.container();
    return std::make_unique<McpConnectionManager>(c.hold(mcpServerRepositoryProvider),
                                                  c.hold(mcpServerCloudSyncProvider), c.hold(clockProvider));
}};

} // namespace corvanell
