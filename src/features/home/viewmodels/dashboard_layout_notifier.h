#pragma once

#include "core/di/container.h"
#include "features/home/models/dashboard_layout.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

class DashboardLayoutRepository;
class DashboardWidgetRegistry;

// The dashboard layout the home screen and the customise sheet show. Starts
// from the stored layout reconciled with the registry (the registry's default
// when nothing usable is stored) and writes nothing until a change. Each
// change replaces the layout at once, then stores the whole layout, even when
// the change left it as it was; the call completes with the store's answer.
// A refused write puts the previous layout back (and signals), unless a later
// change has replaced it meanwhile.
class DashboardLayoutNotifier : public QObject {
    Q_OBJECT
public:
    DashboardLayoutNotifier(DashboardLayoutRepository &repository, const DashboardWidgetRegistry &registry,
                            QObject *parent = nullptr);

    const DashboardLayout &state() const { return m_state; }
    const DashboardWidgetRegistry &registry() const { return m_registry; }

    QCoro::Task<bool> reorder(int oldIndex, int newIndex);
    QCoro::Task<bool> setVisibility(QString id, bool visible);
    QCoro::Task<bool> resetToDefault();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> replace(DashboardLayout next);

    DashboardLayoutRepository &m_repository;
    const DashboardWidgetRegistry &m_registry;
    DashboardLayout m_state;
};

extern const Provider<DashboardLayoutNotifier> dashboardLayoutProvider;

} // namespace corvanell
