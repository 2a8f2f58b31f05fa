/*
 * Joins four per-user sources (board, agents, analytics, integrations) to the properties and
 * operations of the canvas screen. Each source is held by a bind method that drops the old
 * connection, takes the current object and emits the matching change signal; the same method runs
 * again when the container invalidates that provider. Board and agent signals also refill the two
 * row models, while the other texts are computed on each read. User actions go the other way, as
 * detached tasks on the board notifier, and come back as a board change or a refusal message.
 */
#include "features/canvas/viewmodels/canvas_screen_model.h"

#include "features/integrations/viewmodels/integrations_notifier.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/canvas/viewmodels/canvas_board_notifier.h"
#include "features/canvas/viewmodels/canvas_tile_model.h"

#include <QColor>
#include <QJsonValue>
#include <QQmlEngine>
#include <cmath>

namespace corvanell {

namespace {

// Idle and paused leave the switch and share the grey below. Without a default case, the compiler
// can warn when a status is added and not handled here.
QColor statusColor(AgentStatus status) {
    switch (status) {
    case AgentStatus::active: return QColor(0x00, 0xB8, 0x94);
    case AgentStatus::error: return QColor(0xE1, 0x70, 0x55);
    case AgentStatus::idle:
    case AgentStatus::paused: break;
    }
    return QColor(0x86, 0x8E, 0x96);
}

} // namespace

CanvasScreenModel::CanvasScreenModel(QObject *parent) : QObject(parent), m_tileModel(new CanvasTileModel(this)) {
    // Connected before anything is bound, so the first signal from `bindBoard` and `bindAgents`
    // already fills the rows. Slots run in connection order, so the rows are also current before
    // later listeners hear of the change.
    connect(this, &CanvasScreenModel::boardChanged, this, &CanvasScreenModel::syncTiles);
    connect(this, &CanvasScreenModel::agentsChanged, this, &CanvasScreenModel::refreshAgentRows);
}

CanvasScreenModel::CanvasScreenModel(Container &container, QObject *parent) : CanvasScreenModel(parent) {
    attach(container);
}

CanvasScreenModel::~CanvasScreenModel() = default;

// The QML engine calls this when it creates the object, at which point the engine can be looked
// up. An object built with a container is already attached and must not attach twice, or each
// invalidation would bind twice.
void CanvasScreenModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void CanvasScreenModel::attach(Container &container) {
    m_container = &container;
    // Another user's sign-in drops the per-user values: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // Providers are told apart by address. Nothing is taken from a container that is gone or
        // disposed.
        if (!m_container || m_container->isDisposed()) return;
        if (provider == &canvasBoardProvider) bindBoard();
        else if (provider == &agentListProvider) bindAgents();
        else if (provider == &analyticsServiceProvider) bindAnalytics();
        else if (provider == &integrationsProvider) bindIntegrations();
    });
    bindBoard();
    bindAgents();
    bindAnalytics();
    bindIntegrations();
}

void CanvasScreenModel::bindIntegrations() {
    // The old notifier may live on if someone else shares it, so its connection is cut explicitly;
    // on the first bind there is none to cut.
    if (m_integrationsLink) disconnect(m_integrationsLink);
    m_integrations = m_container->hold(integrationsProvider);
    m_integrationsLink =
        connect(m_integrations.get(), &IntegrationsNotifier::changed, this, &CanvasScreenModel::integrationsChanged);
    // A replacement need not signal by itself, so this makes the views read the new source at
    // once.
    Q_EMIT integrationsChanged();
}

void CanvasScreenModel::bindBoard() {
    if (m_boardLink) disconnect(m_boardLink);
    // The board has a second connection, for refusals; left in place, an old board could still
    // raise messages here.
    if (m_refusedLink) disconnect(m_refusedLink);
    m_board = m_container->hold(canvasBoardProvider);
    m_boardLink = connect(m_board.get(), &AsyncNotifierBase::stateChanged, this, &CanvasScreenModel::boardChanged);
    m_refusedLink = connect(m_board.get(), &CanvasBoardNotifier::saveRefused, this, [this] {
        // Checked when the signal arrives, since the container may have been disposed after the
        // connection was made.
        if (m_container && !m_container->isDisposed())
            m_container->read(messageBarProvider).show(QStringLiteral("Canvas change not saved."));
    });
    Q_EMIT boardChanged();
}

void CanvasScreenModel::bindAgents() {
    if (m_agentsLink) disconnect(m_agentsLink);
    m_agents = m_container->hold(agentListProvider);
    m_agentsLink = connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &CanvasScreenModel::agentsChanged);
    // Emitted after `m_agents` is replaced, because `refreshAgentRows` runs on this signal and
    // reads from it.
    Q_EMIT agentsChanged();
}

void CanvasScreenModel::bindAnalytics() {
    if (m_analyticsLink) disconnect(m_analyticsLink);
    m_analytics = m_container->hold(analyticsServiceProvider);
    m_analyticsLink = connect(m_analytics.get(), &AnalyticsService::changed, this, &CanvasScreenModel::analyticsChanged);
    Q_EMIT analyticsChanged();
}

QString CanvasScreenModel::status() const {
    // Loading is tested first, so it wins over an error, and an object not yet bound counts as
    // loading.
    if (!m_board || m_board->state().isLoading()) return QStringLiteral("loading");
    return m_board->state().hasError() ? QStringLiteral("error") : QStringLiteral("ready");
}

QString CanvasScreenModel::error() const { return m_board ? m_board->state().error() : QString(); }

void CanvasScreenModel::syncTiles() {
    // A state without a value empties the rows.
    const CanvasBoard *board = m_board ? m_board->state().value() : nullptr;
    m_tileModel->setItems(board ? board->items : QList<CanvasItem>());
}

QVariantList CanvasScreenModel::tileOptions() const {
    auto option = [](const char *type, const char *title, const char *subtitle, const char *icon) {
        return QVariantMap{{QStringLiteral("type"), QString::fromLatin1(type)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("subtitle"), QString::fromUtf8(subtitle)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)}};
    };
    // The type texts must match `dashboardTileTypeNames`, because `addTile` ignores any other
    // name.
    return {option("agentStatus", "Agent status", "Live view of all agents and their status", "users"),
            option("analytics", "Analytics summary", "Messages, cost, minutes saved + 7-day trend", "barChart"),
            option("integrations", "Integration status", "Connected integrations with health badges", "grid")};
}

void CanvasScreenModel::refreshAgentRows() {
    QList<QVariantMap> out;
    const QList<Agent> *agents = m_agents ? m_agents->state().value() : nullptr;
    // Loading or failed: no rows.
    for (const auto &agent : agents ? *agents : QList<Agent>()) {
        out.append(QVariantMap{{QStringLiteral("id"), agent.id},
                               {QStringLiteral("name"), agent.name},
                               {QStringLiteral("role"), agent.role.isEmpty() ? QStringLiteral("No role") : agent.role},
                               {QStringLiteral("color"), statusColor(agent.status)}});
    }
    m_agentRows.assign(std::move(out));
}

QString CanvasScreenModel::agentCountText() const {
    const QList<Agent> *agents = m_agents ? m_agents->state().value() : nullptr;
    return QStringLiteral("%1 agents").arg(agents ? agents->size() : 0);
}

QString CanvasScreenModel::messagesText() const {
    return QString::number(m_analytics ? m_analytics->totalMessages() : 0);
}

QString CanvasScreenModel::costText() const {
    // Two fixed decimals: 1.5 gives "$1.50", and no service gives "$0.00".
    return QStringLiteral("$") + QString::number(m_analytics ? m_analytics->totalCostUsd() : 0.0, 'f', 2);
}

QString CanvasScreenModel::minutesText() const {
    return QString::number(m_analytics ? m_analytics->totalMinutesSaved() : 0);
}

QVariantList CanvasScreenModel::messagesPerDay() const {
    QVariantList out;
    // Seven zeros keep the list at its usual length while no service is bound.
    if (!m_analytics) {
        for (int i = 0; i < 7; ++i) out.append(0);
        return out;
    }
    for (const auto &[day, count] : m_analytics->messagesPerDay(7)) out.append(count);
    return out;
}

QStringList CanvasScreenModel::connectedIntegrations() const {
    QStringList names;
    if (m_integrations)
        for (const auto &app : m_integrations->integrations())
            if (app.isConnected()) names << app.name;
    return names;
}
QString CanvasScreenModel::integrationCountText() const {
    // Counts the list the tile shows, so the number and the names agree.
    return QStringLiteral("%1 connected").arg(connectedIntegrations().size());
}

void CanvasScreenModel::addTile(const QString &type) {
    if (!m_board) return;
    // An unknown name falls back to `agentStatus`, so the result is turned back into text and
    // compared. "analytics" returns as itself and passes; "weather" returns as "agentStatus",
    // differs, and adds nothing.
    const auto parsed = enumFromName(dashboardTileTypeNames, QJsonValue(type), DashboardTileType::agentStatus);
    if (enumName(dashboardTileTypeNames, parsed) != type) return;
    detach(m_board->addDashboardTile(parsed), "Canvas");
}

void CanvasScreenModel::quickStart() {
    if (m_board) detach(m_board->addAllDashboardTiles(), "Canvas");
}

void CanvasScreenModel::clearBoard() {
    if (m_board) detach(m_board->clearBoard(), "Canvas");
}

void CanvasScreenModel::moveTile(const QString &id, double x, double y) {
    // A position that is not finite is dropped here, because `CanvasItem::fromJson` rejects such a
    // record and the tile would be skipped at the next read.
    if (!m_board || !std::isfinite(x) || !std::isfinite(y)) return;
    detach(m_board->moveItem(id, x, y), "Canvas");
}

void CanvasScreenModel::removeTile(const QString &id) {
    if (m_board) detach(m_board->removeItem(id), "Canvas");
}

} // namespace corvanell
