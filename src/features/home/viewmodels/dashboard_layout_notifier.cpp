#include "features/home/viewmodels/dashboard_layout_notifier.h"

#include "features/home/repositories/dashboard_layout_repository.h"
#include "features/home/services/dashboard_widget_registry.h"

#include <QPointer>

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
    QPointer<DashboardLayoutNotifier> self(this);
    const DashboardLayout previous = m_state;
    const bool differs = !(next == m_state);
    m_state = std::move(next);
    if (differs) Q_EMIT changed();
    // The repository outlives this call: the container holds it for as long
    // as it holds this notifier, and the write is handed over at once.
    const DashboardLayout saving = m_state;
    QCoro::Task<bool> save = m_repository.save(saving);
    const bool stored = co_await save;
    // A refused write puts the previous layout back, unless a later change
    // has replaced this one meanwhile.
    if (!stored && self && m_state == saving && !(previous == saving)) {
        m_state = previous;
        Q_EMIT changed();
    }
    co_return stored;
}

} // namespace corvanell
