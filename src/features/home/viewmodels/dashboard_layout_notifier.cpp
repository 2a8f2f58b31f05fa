#include "features/home/viewmodels/dashboard_layout_notifier.h"

#include "features/home/repositories/dashboard_layout_repository.h"
#include "features/home/services/dashboard_widget_registry.h"

namespace corvanell {

const Provider<DashboardLayoutNotifier> dashboardLayoutProvider{"dashboardLayout", perUser, [](Ref &ref) {
    return std::make_unique<DashboardLayoutNotifier>(ref.watch(dashboardLayoutRepositoryProvider),
                                                     ref.watch(dashboardWidgetRegistryProvider));
}};

DashboardLayoutNotifier::DashboardLayoutNotifier(DashboardLayoutRepository &repository,
                                                 const DashboardWidgetRegistry &registry, QObject *parent)
    : QObject(parent), m_repository(repository), m_registry(registry) {
    const DashboardLayout loaded = m_repository.load();
    m_state = loaded.isEmpty() ? m_registry.defaultLayout() : m_registry.reconcile(loaded);
}

QCoro::Task<bool> DashboardLayoutNotifier::reorder(int oldIndex, int newIndex) {
    return replace(m_state.reorder(oldIndex, newIndex));
}

QCoro::Task<bool> DashboardLayoutNotifier::setVisibility(QString id, bool visible) {
    return replace(m_state.setVisibility(id, visible));
}

QCoro::Task<bool> DashboardLayoutNotifier::resetToDefault() { return replace(m_registry.defaultLayout()); }

QCoro::Task<bool> DashboardLayoutNotifier::replace(DashboardLayout next) {
    const bool differs = !(next == m_state);
    m_state = std::move(next);
    if (differs) Q_EMIT changed();
    // The repository outlives this call: the container holds it for as long
    // as it holds this notifier, and the write is handed over at once.
    co_return co_await m_repository.save(m_state);
}

} // namespace corvanell
