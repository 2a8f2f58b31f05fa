/*
 * Turns the notifier's filtered app list into card rows and passes chip and card taps back to it.
 * attach() takes the shared objects from the container and wires their signals; before it has run,
 * the getters give empty or zero values and taps do nothing. The notifier's signals lead to
 * sync(), which rebuilds the rows, and the MCP manager's re-announce the count text. The set of
 * busy ids lives here and reaches the cards through sync(), so a change to it must be followed by
 * that call.
 */
#include "features/integrations/viewmodels/integrations_screen_model.h"

#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/integration_registry.h"
#include "features/integrations/services/mcp_connection_manager.h"
#include "features/integrations/viewmodels/integrations_notifier.h"

#include <QQmlEngine>

namespace corvanell {

namespace {
const AppLogger integrationsScreenLog(lcIntegrations, "Integrations");
} // namespace

IntegrationsScreenModel::IntegrationsScreenModel(QObject *parent) : QObject(parent) {}

IntegrationsScreenModel::IntegrationsScreenModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

IntegrationsScreenModel::~IntegrationsScreenModel() = default;

void IntegrationsScreenModel::classBegin() {
    // A model built with a container is attached already, and attaching again would double its
    // connections.
    if (!m_notifier) attach(engineContainer(qmlEngine(this)));
}

void IntegrationsScreenModel::attach(Container &container) {
    m_container = &container;
    m_notifier = container.hold(integrationsProvider);
    m_messages = container.hold(messageBarProvider);
    connect(m_notifier.get(), &IntegrationsNotifier::changed, this, [this] {
        sync();
        Q_EMIT connectedCountChanged();
    });
    connect(m_notifier.get(), &IntegrationsNotifier::categoryChanged, this, [this] {
        sync();
        Q_EMIT selectedCategoryChanged();
    });
    followMcp(container.hold(mcpConnectionManagerProvider));
    // A user switch drops the manager: follow the new one.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider != static_cast<const ProviderBase *>(&mcpConnectionManagerProvider) || !m_container) return;
        followMcp(m_container->hold(mcpConnectionManagerProvider));
    });
    sync();
}

void IntegrationsScreenModel::followMcp(std::shared_ptr<McpConnectionManager> manager) {
    // Must run before m_mcp is replaced, or the former manager's signals would still arrive. On
    // the first call m_mcp is null.
    if (m_mcp) disconnect(m_mcp.get(), nullptr, this, nullptr);
    m_mcp = std::move(manager);
    connect(m_mcp.get(), &McpConnectionManager::serversChanged, this, &IntegrationsScreenModel::mcpCountChanged);
    Q_EMIT mcpCountChanged();
}

QString IntegrationsScreenModel::mcpCountText() const {
    if (!m_mcp || m_mcp->servers().isEmpty()) return {};
    int connected = 0;
    for (const auto &s : m_mcp->servers())
        if (s.connected) ++connected;
    return QStringLiteral("%1 / %2 connected").arg(connected).arg(m_mcp->servers().size());
}

void IntegrationsScreenModel::sync() {
    if (!m_notifier) return;
    QList<IntegrationCardRow> rows;
    // Busy is looked up by id, so a card filtered out during its toggle is still busy when its
    // category is selected again.
    for (const auto &app : m_notifier->filtered()) rows.append({app, m_busy.contains(app.id)});
    m_apps.sync(rows, [](const IntegrationCardRow &r) { return r.app.id; });
}

QStringList IntegrationsScreenModel::categories() const {
    return m_container ? m_container->read(integrationRegistryProvider).allCategories() : QStringList();
}

QString IntegrationsScreenModel::selectedCategory() const {
    return m_notifier ? m_notifier->selectedCategory().value_or(QString()) : QString();
}

int IntegrationsScreenModel::connectedCount() const { return m_notifier ? m_notifier->connectedCount() : 0; }

void IntegrationsScreenModel::selectCategory(const QString &category) {
    if (!m_notifier) return;
    m_notifier->selectCategory(category.isEmpty() ? std::nullopt : std::optional<QString>(category));
}

void IntegrationsScreenModel::toggle(const QString &id) { detach(toggleTask(id), "Integrations"); }

QCoro::Task<> IntegrationsScreenModel::toggleTask(QString id) {
    // A second tap on a busy card ends here, since the id is inserted before the first suspension.
    if (!m_notifier || m_busy.contains(id)) co_return;
    // The model may be destroyed during the wait: self tells, and the local shared pointers keep
    // the notifier and the message bar alive.
    QPointer self = this;
    auto notifier = m_notifier;
    auto messages = m_messages;
    m_busy.insert(id);
    sync();
    QString failure;
    try {
        failure = co_await notifier->toggleConnection(id);
    } catch (...) {  // shown below; the card must not stay busy
        integrationsScreenLog.error(QStringLiteral("Toggle failed for ") + id, currentExceptionText());
        failure = QStringLiteral("The change could not be made. Try again.");
    }
    // Comes before the check on self and uses locals alone, so a failure is shown even when the
    // model is gone.
    if (!failure.isEmpty()) messages->show(failure);
    if (!self) co_return;
    m_busy.remove(id);
    sync();
}

} // namespace corvanell
