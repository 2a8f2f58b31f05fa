#pragma once

#include "core/di/container.h"
#include "core/mcp/mcp_client.h"
#include "core/utils/clock.h"
#include "features/integrations/models/mcp_server_config.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class McpServerRepository;
class McpServerCloudSync;
class PendingCloudDeletes;
template <class T>
class OrderedCloudWrites;

// What a tool call through the manager gave: the text for the model and
// whether it is a failure (the manager's own, whose text keeps its "Server
// not", "No client" or "Tool call failed:" prefix, or the server's, flagged
// in its result).
struct McpCallOutcome {
    QString text;
    bool failed = false;
};

// What an add or a token change left on this device.
enum class McpStored {
    all,            // the list and the token
    withoutToken,   // the list, but the secure store refused the token
    nothing,        // the list was not written: the change is gone after a restart
};

// What to tell the user after adding `name`: empty when all was stored.
QString mcpAddNotStoredText(McpStored stored, const QString &name);

// The user's MCP servers with their live state, in list order. Every change
// replaces the list and emits `serversChanged`. Settings are kept on the
// device by the repository and mirrored in the background; nothing connects
// a server but `connectServer`. Log tag "MCP"; log lines show a server's
// address as scheme and host only, and never a header or token.
class McpConnectionManager : public QObject {
    Q_OBJECT
public:
    // With `pendingDeletes`, a removal the mirror did not take is kept
    // until it lands: `pushAll` sends it again first and `hydrate` does not
    // bring the server back meanwhile.
    McpConnectionManager(std::shared_ptr<McpServerRepository> repository, std::shared_ptr<McpServerCloudSync> cloud,
                         std::shared_ptr<Clock> clock, McpClientSettings clientSettings = {},
                         std::shared_ptr<PendingCloudDeletes> pendingDeletes = nullptr);
    ~McpConnectionManager() override;

    const QList<McpServerState> &servers() const { return m_servers; }
    int serverCount() const { return int(m_servers.size()); }
    // The first server of that id, or null.
    const McpServerState *find(const QString &id) const;

    // Adds the stored servers, then the mirrored ones this device lacks
    // (saving the list when any came). Never connects, never removes. A
    // failure of the stored list reaches the caller.
    QCoro::Task<> hydrate();
    // Appends a disconnected server at once, then saves the list and (when
    // it has one) its token; mirroring goes on in the background. Never
    // throws; nobody needs to await it.
    QCoro::Task<McpStored> addServer(McpServerConfig config);
    // Replaces a server's token in place (none or an empty one deletes it)
    // and leaves it disconnected, to connect with the new token. `nothing`
    // for an id not listed. Never throws.
    QCoro::Task<McpStored> setToken(QString id, std::optional<QString> token);
    // True when connected and its tools listed; a failure is the state's error.
    QCoro::Task<bool> connectServer(QString id);
    // A trial connection with these settings; the list is untouched.
    QCoro::Task<TestConnectResult> testConnect(McpServerConfig config);
    // Never throws.
    QCoro::Task<McpCallOutcome> callTool(QString id, QString toolName, QJsonObject arguments);
    QCoro::Task<> disconnectServer(QString id);
    QCoro::Task<> removeServer(QString id);
    // Sends the removals still pending again, then upserts every server to
    // the mirror, one after another (the session bootstrap's push).
    QCoro::Task<> pushAll();
    // Mirror writes asked for and not yet answered (for every server id).
    int pendingMirrorWrites() const;

    // The transport settings of a configuration: "User-Agent" first, then the
    // configured headers over it; the token as the bearer.
    static McpTransportSettings transportFor(const McpServerConfig &config);

Q_SIGNALS:
    void serversChanged();

private:
    void publish(QList<McpServerState> servers);
    template <class F>
    void updateById(const QString &id, F change);
    // Joins the stored list to the one in memory, once: nothing is saved
    // before it, so a save never writes over servers that were not loaded.
    // Throws when the list cannot be read.
    QCoro::Task<> loadStored();
    bool m_loaded = false;
    std::shared_ptr<McpServerRepository> m_repository;
    std::shared_ptr<McpServerCloudSync> m_cloud;
    std::shared_ptr<Clock> m_clock;
    McpClientSettings m_clientSettings;
    QList<McpServerState> m_servers;
    // The cloud row's writes, in order per server id: a delete and the
    // upsert of a server added again under that id never land swapped.
    std::shared_ptr<OrderedCloudWrites<McpServerConfig>> m_mirror;
};

extern const Provider<McpConnectionManager> mcpConnectionManagerProvider;

} // namespace corvanell
