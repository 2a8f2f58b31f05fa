/*
 * Feeds the home screen from three per-user sources: the agent list, the dashboard layout and the
 * pending approvals. Attaching to a container leads to bind(), which takes hold of the current
 * sources, links their signals and publishes everything once. From then on a layout change
 * rebuilds both row lists, an approvals change refreshes the hero, and an agent change is passed
 * on as a signal, since those getters read the source directly. Edits go the other way: they are
 * handed to the layout source, and the screen is redrawn when that source signals, not by the edit
 * call itself.
 */
#include "features/home/viewmodels/home_screen_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/home/models/dashboard_format.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/home/viewmodels/dashboard_layout_notifier.h"
#include "features/workspace/services/current_user.h"

#include <QQmlEngine>

namespace corvanell {

HomeScreenModel::HomeScreenModel(QObject *parent) : QObject(parent) {}

HomeScreenModel::HomeScreenModel(Container &container, QObject *parent) : HomeScreenModel(parent) { attach(container); }

HomeScreenModel::~HomeScreenModel() = default;

void HomeScreenModel::classBegin() {
    // An object built with a container is already attached; attaching again would connect to
    // `invalidated` a second time and bind twice for each change.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void HomeScreenModel::attach(Container &container) {
    m_container = &container;
    // A user switch drops the per-user states: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &agentListProvider || provider == &dashboardLayoutProvider ||
            provider == &pendingApprovalsProvider)
            bind();
    });
    bind();
}

void HomeScreenModel::bind() {
    // The old sources may live on through other holders, so their links are cut first; otherwise a
    // replaced source could still trigger rebuilds here. The `invalidated` link is not in this
    // list and survives each rebind.
    for (const auto &link : std::as_const(m_links)) disconnect(link);
    m_links.clear();
    if (!m_container) return;
    m_agents = m_container->hold(agentListProvider);
    m_layout = m_container->hold(dashboardLayoutProvider);
    m_approvals = m_container->hold(pendingApprovalsProvider);
    m_links << connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &HomeScreenModel::agentsChanged);
    m_links << connect(m_layout.get(), &DashboardLayoutNotifier::changed, this, &HomeScreenModel::rebuildLayout);
    m_links << connect(m_approvals.get(), &PendingApprovals::changed, this, &HomeScreenModel::refreshHero);
    // The new sources may have settled before they were linked and so signal nothing more, hence
    // all three parts are published by hand.
    Q_EMIT agentsChanged();
    rebuildLayout();
    refreshHero();
}

bool HomeScreenModel::agentsLoading() const { return m_agents && m_agents->state().isLoading(); }

QString HomeScreenModel::agentsError() const {
    return m_agents && m_agents->state().hasError() ? m_agents->state().error() : QString();
}

bool HomeScreenModel::hasAgents() const {
    // The value is null when the state carries none, so this is false for that case as well as for
    // an empty list.
    const auto *agents = m_agents ? m_agents->state().value() : nullptr;
    return agents && !agents->isEmpty();
}

QString HomeScreenModel::accentText() const { return pendingAccentText(m_pending); }
QString HomeScreenModel::checkInText() const { return pendingCheckInText(m_pending); }

void HomeScreenModel::setWindowWidth(double width) {
    if (width == m_width) return;
    // Taken before the width is overwritten, to detect a crossing of 600. Going from 590 to 610
    // rebuilds the rows, 610 to 900 only signals the width. The width starts at 0, so a first
    // value of 800 also counts as a crossing.
    const bool wasWide = m_width >= 600;
    m_width = width;
    Q_EMIT windowWidthChanged();
    if (wasWide != (m_width >= 600)) rebuildLayout();
}

void HomeScreenModel::refreshHero() {
    if (!m_container) return;
    const QDateTime now = m_container->read(clockProvider).now();
    m_greeting = greetingFor(now.time());
    m_eyebrow = heroEyebrow(now);
    m_firstName = firstNameFrom(m_container->read(localStorageProvider).getString(kUserNamePreference));
    m_pending = m_approvals ? int(m_approvals->current().size()) : 0;
    Q_EMIT heroChanged();
}

void HomeScreenModel::rebuildLayout() {
    if (!m_layout) return;
    const DashboardWidgetRegistry &registry = m_layout->registry();
    const DashboardLayout &layout = m_layout->state();

    QList<QVariantMap> entries;
    QList<const DashboardWidgetSpec *> shown;
    for (const auto &entry : layout.entries()) {
        // Null for an id the registry lacks. Such an entry stays in the customise list under its
        // bare id, but is left out of `shown` and so never becomes a dashboard row.
        const DashboardWidgetSpec *spec = registry.byId(entry.id);
        entries.append({{QStringLiteral("widgetId"), entry.id},
                        {QStringLiteral("title"), spec ? spec->title : entry.id},
                        {QStringLiteral("description"), spec ? spec->description : QString()},
                        {QStringLiteral("icon"), spec ? spec->icon : QStringLiteral("help")},
                        {QStringLiteral("shown"), entry.visible},
                        {QStringLiteral("known"), spec != nullptr}});
        if (entry.visible && spec) shown.append(spec);
    }
    m_entries.assign(std::move(entries));

    // Built in step with `shown`, so the indexes in each row address both lists. A row with first
    // 2 and second -1 holds only shown[2]; a negative second leaves the second pair empty.
    QList<DashboardWidgetWidth> widths;
    for (const auto *spec : shown) widths.append(spec->width);
    const QString base = QStringLiteral("qrc:/qt/qml/Corvanell/");
    QList<QVariantMap> rows;
    for (const DashboardRow &row : layoutRows(widths, m_width >= 600)) {
        const DashboardWidgetSpec *first = shown[row.first];
        const DashboardWidgetSpec *second = row.second >= 0 ? shown[row.second] : nullptr;
        rows.append({{QStringLiteral("firstId"), first->id},
                     {QStringLiteral("firstView"), base + first->view},
                     {QStringLiteral("secondId"), second ? second->id : QString()},
                     {QStringLiteral("secondView"), second ? base + second->view : QString()}});
    }
    m_rows.assign(std::move(rows));
    // Also true when the only visible entries have ids the registry lacks.
    m_allHidden = shown.isEmpty();
    Q_EMIT layoutChanged();
}

void HomeScreenModel::reorder(int oldIndex, int newIndex) {
    // The indexes count hidden and unknown entries too, because the customise list has one line
    // for each layout entry, in the same order.
    if (m_layout) report(m_layout->reorder(oldIndex, newIndex));
}

void HomeScreenModel::setVisibility(const QString &id, bool visible) {
    if (m_layout) report(m_layout->setVisibility(id, visible));
}

void HomeScreenModel::resetToDefault() {
    if (m_layout) report(m_layout->resetToDefault());
}

void HomeScreenModel::report(QCoro::Task<bool> change) {
    if (!m_container) return;
    // The lambda captures nothing on purpose: it is destroyed at the end of this statement, while
    // the coroutine may still be suspended. Parameters are kept in the coroutine's own frame, so
    // the task, the guarded pointer and the message bar stay valid after the await.
    detach(
        [](QCoro::Task<bool> change, QPointer<HomeScreenModel> self,
           std::shared_ptr<MessageBar> messages) -> QCoro::Task<> {
            // The layout goes back by itself; the screen says why.
            const bool stored = co_await change;
            // `self` is null if the screen was destroyed during the wait, and then a failure is
            // not announced.
            if (self && !stored) messages->show(QStringLiteral("Dashboard layout not saved."));
        }(std::move(change), this, m_container->hold(messageBarProvider)),
        "Dashboard");
}

void HomeScreenModel::openSettings() {
    if (m_container) m_container->read(routerProvider).go(QStringLiteral("/settings"));
}

void HomeScreenModel::openAgents() {
    if (m_container) m_container->read(routerProvider).go(QStringLiteral("/agents"));
}

} // namespace corvanell
