/*
 * Shows the connection manager's servers as list rows and passes the card's actions on to it. The
 * manager owns the state: an action calls it, the manager signals serversChanged, and refresh
 * rebuilds the rows, so no action edits a row itself. Adding goes through one coroutine, which the
 * preset and both forms share. The other actions look the server up by id first and quietly do
 * nothing when it is unknown. Coroutines keep the manager alive through their own pointer and
 * check that the card still exists before they audit or show a message.
 */
#include "features/settings/viewmodels/mcp_servers_card_model.h"

#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "features/integrations/services/mcp_connection_manager.h"
#include "features/workspace/services/audit_log_service.h"

#include <QQmlEngine>

namespace corvanell {

// Different names can give the same id: "My Server" and "my-server" both become "my_server", which
// is why addServer passes the result through uniqueId. A letter such as "é" also turns into "_".
QString mcpServerIdFromName(const QString &name) {
    QString id = name.toLower();
    for (QChar &c : id)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) c = u'_';
    return id;
}

McpServersCardModel::McpServersCardModel(QObject *parent) : QObject(parent) {}

McpServersCardModel::McpServersCardModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

McpServersCardModel::~McpServersCardModel() = default;

void McpServersCardModel::classBegin() {
    if (!m_manager) attach(engineContainer(qmlEngine(this)));
}

void McpServersCardModel::attach(Container &container) {
    m_container = &container;
    follow(container.hold(mcpConnectionManagerProvider));
    // A user switch drops the manager: follow the new one.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider != static_cast<const ProviderBase *>(&mcpConnectionManagerProvider) || !m_container) return;
        follow(m_container->hold(mcpConnectionManagerProvider));
    });
}

void McpServersCardModel::follow(std::shared_ptr<McpConnectionManager> manager) {
    // The old manager may live on in a running coroutine; its late signals must not refresh rows
    // that now belong to another.
    if (m_manager) disconnect(m_manager.get(), nullptr, this, nullptr);
    m_manager = std::move(manager);
    connect(m_manager.get(), &McpConnectionManager::serversChanged, this, &McpServersCardModel::refresh);
    // The first fill: the new manager need not signal for servers it already has.
    refresh();
}

QString McpServersCardModel::automationHost() { return QStringLiteral("actions.zapier.com"); }

void McpServersCardModel::refresh() {
    QList<QVariantMap> rows;
    const QList<McpServerState> servers = m_manager ? m_manager->servers() : QList<McpServerState>{};
    for (const McpServerState &s : servers) {
        const bool noToken = !s.config.token || s.config.token->isEmpty();
        QString subtitle;
        // Being connected wins over an error: a connected server with 5 tools reads "5 tools
        // discovered" even if an error is set, though hasError is still true.
        if (s.connected)
            subtitle = QStringLiteral("%1 tools discovered").arg(s.tools.size());
        else if (s.error)
            subtitle = *s.error;
        else
            subtitle = QStringLiteral("Not connected");
        // The keys match the roles m_rows was built with in the header; a key added here needs its
        // role there. tokenRequired means not connected and without a token, whatever the error
        // says.
        rows << QVariantMap{{"id", s.config.id},
                            {"displayName", s.config.displayName},
                            {"serverUrl", s.config.serverUrl},
                            {"connected", s.connected},
                            {"tokenRequired", noToken && !s.connected},
                            {"subtitle", subtitle},
                            {"hasError", s.error.has_value()}};
    }
    // Rows keep their delegates across state changes: a menu opened on a row
    // stays open while another server connects.
    m_rows.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
    // Also the notify signal of the empty property, which reads the manager and not the rows.
    Q_EMIT serversChanged();
}

bool McpServersCardModel::empty() const { return !m_manager || m_manager->servers().isEmpty(); }

// With "github" and "github-2" taken, the loop tries 2, then 3, and returns "github-3". The id is
// not reserved, so callers add the server straight away.
QString McpServersCardModel::uniqueId(const QString &base) const {
    if (!m_manager || !m_manager->find(base)) return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n);
        if (!m_manager->find(candidate)) return candidate;
    }
}

void McpServersCardModel::audit(const QString &action, const QString &target) {
    if (m_container) m_container->read(auditLogServiceProvider).log(action, target);
}

void McpServersCardModel::say(const QString &text) {
    if (m_container) m_container->read(messageBarProvider).show(text);
}

void McpServersCardModel::addPreset() {
    if (!m_manager) return;
    McpServerConfig c;
    c.id = uniqueId(QStringLiteral("github"));
    c.displayName = QStringLiteral("GitHub MCP");
    c.serverUrl = QStringLiteral("npx @modelcontextprotocol/server-github");
    c.iconName = kMcpDefaultIconName;
    detach(addTask(std::move(c), false), "McpSettings");
}

void McpServersCardModel::addAndConnect(McpServerConfig config) {
    detach(addTask(std::move(config), true), "McpSettings");
}

// Callers make sure m_manager is set. The id and name are copied first because config is moved
// into the manager, and the connect flag hides QObject::connect inside this body.
QCoro::Task<> McpServersCardModel::addTask(McpServerConfig config, bool connect) {
    const QString id = config.id;
    const QString name = config.displayName;
    QPointer self = this;
    const auto manager = m_manager;
    // The row appears before the first wait; connecting does not wait for the save.
    QCoro::Task<McpStored> stored = manager->addServer(std::move(config));
    // Not awaited: the row follows the manager's state.
    if (connect) detach(manager->connectServer(id), "McpSettings");
    // A QCoro task starts at the call, so addServer has already run up to its first wait when
    // connectServer is called with the id; this line only collects the outcome.
    const McpStored outcome = co_await std::move(stored);
    const QString failure = mcpAddNotStoredText(outcome, name);
    if (self && !failure.isEmpty()) self->say(failure);
}

bool McpServersCardModel::connectZapier(const QString &url) {
    const QString address = url.trimmed();
    if (address.isEmpty() || !m_manager) return false;
    McpServerConfig c;
    // A second Zapier address gets "zapier-2", so both can be listed.
    c.id = uniqueId(QStringLiteral("zapier"));
    c.displayName = QStringLiteral("Zapier");
    c.serverUrl = address;
    c.iconName = QStringLiteral("electric_bolt");
    addAndConnect(std::move(c));
    // True says the work was started, not that the connection succeeded.
    return true;
}

bool McpServersCardModel::addServer(const QString &name, const QString &url, const QString &token) {
    const QString displayName = name.trimmed();
    const QString address = url.trimmed();
    if (displayName.isEmpty() || address.isEmpty() || !m_manager) return false;
    McpServerConfig c;
    // A second server under a taken id would share its token and cloud row.
    c.id = uniqueId(mcpServerIdFromName(displayName));
    c.displayName = displayName;
    c.serverUrl = address;
    const QString t = token.trimmed();
    if (!t.isEmpty()) c.token = t;
    c.iconName = kMcpDefaultIconName;
    addAndConnect(std::move(c));
    return true;
}

void McpServersCardModel::connectServer(const QString &id) { detach(connectServerTask(id), "McpSettings"); }

// Takes the id by value, since a reference could dangle across the wait.
QCoro::Task<> McpServersCardModel::connectServerTask(QString id) {
    if (!m_manager) co_return;
    const McpServerState *state = m_manager->find(id);
    if (!state) co_return;
    // Copied before the wait, as the state belongs to the manager and the pointer may not outlive
    // a change to its list.
    const QString name = state->config.displayName;
    QPointer self = this;
    const auto manager = m_manager;
    const bool ok = co_await manager->connectServer(id);
    if (self) self->audit(ok ? QStringLiteral("mcp.connect") : QStringLiteral("mcp.connect_failed"), name);
}

void McpServersCardModel::disconnectServer(const QString &id) {
    if (!m_manager) return;
    const McpServerState *state = m_manager->find(id);
    if (!state) return;
    const QString name = state->config.displayName;
    // The audit entry below is written at once, without waiting for the disconnection to finish.
    detach(m_manager->disconnectServer(id), "McpSettings");
    audit(QStringLiteral("mcp.disconnect"), name);
}

void McpServersCardModel::removeServer(const QString &id) { detach(removeServerTask(id), "McpSettings"); }

QCoro::Task<> McpServersCardModel::removeServerTask(QString id) {
    if (!m_manager) co_return;
    const McpServerState *state = m_manager->find(id);
    if (!state) co_return;
    // The name must be read now: after the removal the id no longer finds the server.
    const QString name = state->config.displayName;
    QPointer self = this;
    const auto manager = m_manager;
    co_await manager->removeServer(id);
    if (self) self->audit(QStringLiteral("mcp.remove"), name);
}

QString McpServersCardModel::tokenOf(const QString &id) const {
    const McpServerState *state = m_manager ? m_manager->find(id) : nullptr;
    return state && state->config.token ? *state->config.token : QString();
}

void McpServersCardModel::saveToken(const QString &id, const QString &token) {
    detach(saveTokenTask(id, token), "McpSettings");
}

QCoro::Task<> McpServersCardModel::saveTokenTask(QString id, QString token) {
    if (!m_manager) co_return;
    const McpServerState *state = m_manager->find(id);
    if (!state) co_return;
    const QString name = state->config.displayName;
    QPointer self = this;
    const auto manager = m_manager;
    const QString t = token.trimmed();
    // Clearing the field removes the token: blank text is passed as no token, not as an empty one.
    const std::optional<QString> newToken = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    const McpStored stored = co_await manager->setToken(id, newToken);
    if (!self) co_return;
    // Unlike an add, success is announced here too, and the three texts differ in whether the
    // token outlasts a restart.
    switch (stored) {
    case McpStored::all:
        self->say(QStringLiteral("Token saved for ") + name + QLatin1Char('.'));
        break;
    case McpStored::withoutToken:
        self->say(QStringLiteral("The token for ") + name +
                  QStringLiteral(" was not saved: the keyring refused it. It is used until the app restarts."));
        break;
    case McpStored::nothing:
        self->say(QStringLiteral("The token for ") + name +
                  QStringLiteral(" is used for now but could not be saved: it is gone after a restart."));
        break;
    }
}

} // namespace corvanell
