/*
 * Keeps the user's MCP servers in one list in memory and carries changes on to the local
 * repository and, when there is a cloud, to its mirror. A change reaches memory first, through
 * publish, which swaps the whole list and signals, and storage afterwards. Every save waits for
 * loadStored, which joins the stored list to memory once, so that servers not yet read are never
 * overwritten. As publish replaces the list, a pointer from find must not be used after a change
 * or an await. Coroutines that touch the manager after an await test a QPointer first.
 */
#include "features/integrations/services/mcp_connection_manager.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/mcp_server_cloud_sync.h"
#include "features/integrations/services/mcp_server_repository.h"

#include "core/storage/local_storage_service.h"
#include "core/storage/stored_keys.h"
#include "shared/records/pending_cloud_deletes.h"

#include <QPointer>
#include <QSet>

namespace corvanell {

namespace {
const AppLogger mcpConnectionManagerLog(lcIntegrations, "MCP");

// The servers removed here whose delete has not reached the mirror yet.
const QString kPendingMcpDeletesKey = declareUserKey(QStringLiteral("repo.mcp_servers.pending_deletes.v1"));

// testConnect gives this fixed text when no client came back, in place of the outcome's own error.
const QString kRejected = QStringLiteral(
    "The server rejected the connection. Check the URL and (if required) the bearer token, then try again.");
} // namespace

// The switch has no default: `nothing` breaks out to the last return, which also answers for a
// value outside the enum.
QString mcpAddNotStoredText(McpStored stored, const QString &name) {
    switch (stored) {
    case McpStored::all:
        return {};
    case McpStored::withoutToken:
        return name + QStringLiteral(" was added, but its token was not saved: the keyring refused it. "
                                     "Enter the token again after a restart.");
    case McpStored::nothing:
        break;
    }
    return name + QStringLiteral(" was added for now but could not be saved: it is gone after a restart.");
}

// The mirror queue exists only with a cloud. Without one m_mirror stays null and `pendingDeletes`
// is not used, so each use of the queue below tests for null first.
McpConnectionManager::McpConnectionManager(std::shared_ptr<McpServerRepository> repository,
                                           std::shared_ptr<McpServerCloudSync> cloud, std::shared_ptr<Clock> clock,
                                           McpClientSettings clientSettings,
                                           std::shared_ptr<PendingCloudDeletes> pendingDeletes)
    : m_repository(std::move(repository)), m_cloud(std::move(cloud)), m_clock(std::move(clock)),
      m_clientSettings(std::move(clientSettings)) {
    if (m_cloud) {
        m_mirror = std::make_shared<OrderedCloudWrites<McpServerConfig>>(
            m_cloud, mcpConnectionManagerLog, QStringLiteral("MCP cloud upsert deferred for %1 \u2014 will retry on next mutation."));
        if (pendingDeletes) m_mirror->trackDeletes(std::move(pendingDeletes));
    }
}

// A running callTool may still hold its own reference to a client, so dropping the list alone need
// not close the connection; each client is told to disconnect.
McpConnectionManager::~McpConnectionManager() {
    for (const auto &s : m_servers)
        if (s.client) s.client->disconnect();
}

// The pointer leads into m_servers and is good only until publish replaces the list, so copy the
// config or client before an await. With a repeated id the first entry is returned, whereas
// updateById changes every match.
const McpServerState *McpConnectionManager::find(const QString &id) const {
    for (const auto &s : m_servers)
        if (s.config.id == id) return &s;
    return nullptr;
}

// The new list is in place before the signal goes out, so a directly connected slot that calls
// servers or find sees the new state.
void McpConnectionManager::publish(QList<McpServerState> servers) {
    m_servers = std::move(servers);
    Q_EMIT serversChanged();
}

// Works on a copy, so m_servers stays as it was until publish and one signal covers the change.
// `change` gets the old state and returns its replacement. When no entry matches, for instance
// because the server was removed while a connection attempt was awaited, nothing is published.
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

// Header names are compared without regard to case, as HTTP treats them. A configured "user-agent:
// X" therefore gives the single header "User-Agent: X": the value is replaced, the first spelling
// and place stay. The same holds among the configured headers, so "X-Key: 1" followed by "x-key:
// 2" ends as "X-Key: 2".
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

// After the first success a call returns at once. m_loaded is set only when loadAll has returned,
// so a read that throws leaves it false and the next call tries again. With [x, b] in memory and
// [a, b] stored, b is skipped and [a, x, b] is published.
QCoro::Task<> McpConnectionManager::loadStored() {
    if (m_loaded) co_return;
    QPointer self = this;
    const auto repository = m_repository;
    const QList<McpServerConfig> stored = co_await repository->loadAll();
    if (!self || self->m_loaded) co_return;  // another caller loaded it meanwhile
    self->m_loaded = true;
    // Stored servers first, in stored order; those added before the load
    // follow (a stored id added again keeps the one in memory).
    QSet<QString> ids;
    for (const auto &s : self->m_servers) ids.insert(s.config.id);
    QList<McpServerState> added;
    for (const auto &c : stored) {
        if (ids.contains(c.id)) continue;
        // Noting the id here as well lets a duplicate within the stored list in only once, with
        // its first entry.
        ids.insert(c.id);
        added.append(McpServerState{c});
    }
    if (added.isEmpty()) co_return;
    self->publish(added + self->m_servers);
    mcpConnectionManagerLog.info(QStringLiteral("MCP hydrated %1 local config(s).").arg(added.size()));
}

// The local list comes first, so a server known to both sides keeps its local copy, and an
// exception from loadStored ends the call before the cloud is asked. With [a, b] in memory and [b,
// c] fetched, only c is taken and the list becomes [a, b, c]. Repository and cloud are held in
// local pointers because the manager may be destroyed during an await.
QCoro::Task<> McpConnectionManager::hydrate() {
    QPointer self = this;
    const auto repository = m_repository;
    const auto cloud = m_cloud;
    co_await loadStored();
    if (!self) co_return;
    QSet<QString> ids;
    if (!cloud || !cloud->isAvailable()) co_return;
    const auto fetched = co_await cloud->fetchAll();
    if (!self) co_return;
    // No value means that the fetch failed. A mirror without servers is a different case: it
    // passes here and ends at the check for an empty cloudOnly.
    if (!fetched) {
        mcpConnectionManagerLog.info(QStringLiteral("MCP cloud hydrate skipped \u2014 fetch failed."));
        co_return;
    }
    ids.clear();
    for (const auto &s : self->m_servers) ids.insert(s.config.id);
    // A server removed here whose delete has not landed stays removed.
    const QList<McpServerConfig> mirrored = self->m_mirror ? self->m_mirror->withoutPendingDeletes(*fetched) : *fetched;
    QList<McpServerState> cloudOnly;
    for (McpServerConfig c : mirrored) {
        if (ids.contains(c.id)) continue;
        ids.insert(c.id);
        // The mirrored record carries no token, so the repository is asked for one under this id.
        // An empty token counts as none.
        std::optional<QString> token = co_await repository->readToken(c.id);
        if (!self) co_return;
        if (token && token->isEmpty()) token.reset();
        c.token = token;
        cloudOnly.append(McpServerState{c});
    }
    if (cloudOnly.isEmpty()) co_return;
    // Servers another hydrate added meanwhile are not added twice.
    QList<McpServerState> next = self->m_servers;
    // The ids were gathered before the token reads, and the list can change during each of those
    // awaits. So `next` starts from the current list, each id is looked up again, and count holds
    // only what was really appended.
    int count = 0;
    for (const auto &s : cloudOnly) {
        if (self->find(s.config.id)) continue;
        next.append(s);
        ++count;
    }
    self->publish(next);
    try {
        co_await repository->save(next);  // a refused write is logged; the next save writes it
    } catch (...) {  // the list in memory stands; the next save writes it
        mcpConnectionManagerLog.warning(QStringLiteral("MCP cloud-mirror save failed: ") + currentExceptionText());
    }
    mcpConnectionManagerLog.info(QStringLiteral("MCP hydrated %1 cloud-only config(s).").arg(count));
}

// A QCoro task runs on the call until it first suspends, so the server is listed and handed to the
// mirror queue even if the caller drops the task. The mirror gets it whether or not the local save
// succeeds later.
QCoro::Task<McpStored> McpConnectionManager::addServer(McpServerConfig config) {
    publish(m_servers + QList<McpServerState>{McpServerState{config}});
    if (m_mirror) m_mirror->upsert(config);
    QPointer self = this;
    const auto repository = m_repository;
    try {
        // The list first, on its own: a token the keyring refuses never
        // costs the server.
        co_await loadStored();
        if (!self) co_return McpStored::nothing;
        // Saves the list as it is now, not the one published above, so servers that came with the
        // load and changes made during the wait are written too.
        const bool saved = co_await repository->save(self->m_servers);
        if (!saved) co_return McpStored::nothing;
    } catch (...) {  // the list in memory stands; the caller says it was not saved
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.warning(QStringLiteral("MCP server persist failed: ") + error);
        mcpConnectionManagerLog.error(QStringLiteral("mcp persist trace"), error);
        co_return McpStored::nothing;
    }
    // No token, nothing for the keyring: a desktop without one still keeps the server.
    if (!config.token || config.token->isEmpty()) co_return McpStored::all;
    try {
        co_await repository->setToken(config.id, config.token);
    } catch (...) {  // the token lives in memory until the restart
        mcpConnectionManagerLog.warning(QStringLiteral("MCP token of %1 not stored: %2").arg(config.id, currentExceptionText()));
        co_return McpStored::withoutToken;
    }
    co_return McpStored::all;
}

// Everything needed from `found` is read before updateById replaces the list it points into. The
// new state is built from the config alone, so the old client, tools and error do not carry over.
// A list that cannot be saved gives `nothing` whatever the keyring did; `withoutToken` means the
// list was saved.
QCoro::Task<McpStored> McpConnectionManager::setToken(QString id, std::optional<QString> token) {
    const McpServerState *found = find(id);
    if (!found) co_return McpStored::nothing;
    if (token && token->isEmpty()) token.reset();
    // Remembers whether the old token was stored, because clearing it must still reach the
    // repository to delete it: the call below is skipped only when there was no stored token and
    // there is no new one.
    const bool wasStored = found->config.tokenStored();
    // The client holds the old token: the server connects again with the new one.
    if (found->client) found->client->disconnect();
    const McpServerConfig config = found->config.withToken(token);
    updateById(id, [&](const McpServerState &) { return McpServerState{config}; });
    QPointer self = this;
    const auto repository = m_repository;
    bool tokenStored = true;
    // Nothing stored and nothing to store: the keyring is not needed.
    if (token || wasStored) {
        try {
            co_await repository->setToken(id, token);
        } catch (...) {  // the list is saved all the same
            mcpConnectionManagerLog.warning(QStringLiteral("MCP token of %1 not stored: %2").arg(id, currentExceptionText()));
            tokenStored = false;
        }
        if (!self) co_return McpStored::nothing;
    }
    try {
        // The token may be changed before any hydrate has run, so the stored list has to be joined
        // before this save as well.
        co_await self->loadStored();
        if (!self) co_return McpStored::nothing;
        const bool saved = co_await repository->save(self->m_servers);
        if (!saved) co_return McpStored::nothing;
    } catch (...) {  // the list in memory stands; the caller says it was not saved
        mcpConnectionManagerLog.warning(QStringLiteral("MCP server persist failed: ") + currentExceptionText());
        co_return McpStored::nothing;
    }
    co_return tokenStored ? McpStored::all : McpStored::withoutToken;
}

int McpConnectionManager::pendingMirrorWrites() const { return m_mirror ? m_mirror->pending() : 0; }

// Works on a snapshot of the list and on local pointers and touches no member after the first
// await, so it can finish even when the manager is gone. Pending deletes go first, so that an old
// delete does not take away a row this push has just written. A refused upsert is counted and the
// rest go on: three servers with one refusal log "2 succeeded, 1 failed".
QCoro::Task<> McpConnectionManager::pushAll() {
    const auto cloud = m_cloud;
    if (!cloud || !cloud->isAvailable()) co_return;
    const QList<McpServerState> servers = m_servers;
    if (const auto mirror = m_mirror) co_await mirror->resendPendingDeletes();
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

// Connects, then lists the tools, and marks the server connected only when both worked. An unknown
// id gives false and changes nothing. An outcome without a client becomes the error "Connection
// failed: ...", an exception from either step "Connection error: ...".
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
        // With the manager gone, no list will take the new client and nothing else would close it,
        // so it is closed here and, for the same reason, after the tool listing.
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
        // The copy starts from the state the list holds now, not from the one seen before the
        // awaits.
        self->updateById(id, [&](const McpServerState &s) {
            return s.copyWith(true, {.tools = tools, .client = client, .clearError = true});
        });
        co_return true;
    } catch (...) {  // becomes the state's error
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.error(QStringLiteral("MCP connect failed for ") + config.displayName, error);
        // The exception may come out of an await that outlived the manager, so self is tested here
        // too.
        if (self)
            self->updateById(id, [&](const McpServerState &s) {
                return s.copyWith(false, {.error = QStringLiteral("Connection error: ") + error});
            });
        co_return false;
    }
}

// Uses the same transport settings as connectServer but keeps the client to itself. No member is
// touched after the first await, so no QPointer is needed.
QCoro::Task<TestConnectResult> McpConnectionManager::testConnect(McpServerConfig config) {
    const auto clock = m_clock;
    const McpClientSettings settings = m_clientSettings;
    try {
        McpConnectOutcome outcome = co_await McpClient::connect(settings, transportFor(config), clock);
        if (!outcome.client) co_return TestConnectError{kRejected};
        const auto client = outcome.client;
        QList<McpToolInfo> tools;
        // The listing has its own try so that the client is still in reach to be closed, and so
        // that the message can say the connection itself worked.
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

// Every failure comes back as an outcome with `failed` set, and the three checks run before
// anything is sent. The client is copied out of the state because the list may be replaced while
// the call is awaited.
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
        // Only text items are passed on. Each gets a newline and trailing whitespace is cut at the
        // end: "a" and "b " become "a\nb \n" and then "a\nb".
        for (const auto &item : result.content) {
            if (item.type != u"text") continue;
            text += item.text + QLatin1Char('\n');
            any = true;
        }
        // `any` differs from a non-empty text: a tool that sent one empty text item gives an empty
        // answer, one that sent no text item gets a fixed sentence.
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

// The client is closed first, since updateById replaces the list `found` points into. The tools
// are emptied because they belong to the closed connection. Nothing is awaited, so the change is
// complete when the call returns.
QCoro::Task<> McpConnectionManager::disconnectServer(QString id) {
    const McpServerState *found = find(id);
    if (!found) co_return;
    if (found->client) found->client->disconnect();
    updateById(id, [](const McpServerState &s) { return s.copyWith(false, {.tools = QList<McpDiscoveredTool>{}}); });
    co_return;
}

// Local failures are logged and do not stop the removal: the server leaves the list in memory, and
// the cloud delete at the end is asked for even when the stored list could not be read or changed.
QCoro::Task<> McpConnectionManager::removeServer(QString id) {
    QPointer self = this;
    const auto repository = m_repository;
    co_await disconnectServer(id);
    if (!self) co_return;
    bool loaded = true;
    try {
        co_await self->loadStored();  // else the stored copy would come back with the load
    } catch (...) {  // removed from memory only; nothing is saved over the unread list
        mcpConnectionManagerLog.warning(QStringLiteral("MCP server list unreadable: ") + currentExceptionText());
        loaded = false;
    }
    if (!self) co_return;
    // The repository is given the list from before the removal, so it is copied after the load, to
    // include the stored servers, and before publish.
    const QList<McpServerState> before = self->m_servers;
    QList<McpServerState> kept;
    for (const auto &s : before)
        if (s.config.id != id) kept.append(s);
    self->publish(kept);
    try {
        if (loaded) co_await repository->remove(id, before);
    } catch (...) {  // logged; the list in memory stands
        const QString error = currentExceptionText();
        mcpConnectionManagerLog.warning(QStringLiteral("MCP server delete-from-storage failed: ") + error);
        mcpConnectionManagerLog.error(QStringLiteral("mcp delete trace"), error);
    }
    if (self && self->m_mirror) self->m_mirror->remove(id);
}

// Passing PendingCloudDeletes here is what turns on the tracking of removals; it keeps them in
// local storage under the key above.
const Provider<McpConnectionManager> mcpConnectionManagerProvider{"mcpConnectionManager", perUser, [](Ref &ref) {
    Container &c = ref.container();
    return std::make_unique<McpConnectionManager>(
        c.hold(mcpServerRepositoryProvider), c.hold(mcpServerCloudSyncProvider), c.hold(clockProvider),
        McpClientSettings{},
        std::make_shared<PendingCloudDeletes>(ref.read(localStorageProvider), kPendingMcpDeletesKey));
}};

} // namespace corvanell
