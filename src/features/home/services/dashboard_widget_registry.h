#pragma once

#include "core/di/container.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvanell {

// One widget the home dashboard can show.
struct DashboardWidgetEntry {
    QString id;
    QString title;
    QUrl view;  // the QML component that draws it
};

// The widgets the home dashboard can place, in registration order.
class DashboardWidgetRegistry {
public:
    DashboardWidgetRegistry() = default;
    explicit DashboardWidgetRegistry(QList<DashboardWidgetEntry> widgets) : m_widgets(std::move(widgets)) {}

    const QList<DashboardWidgetEntry> &all() const { return m_widgets; }
    bool isEmpty() const { return m_widgets.isEmpty(); }

private:
    QList<DashboardWidgetEntry> m_widgets;
};

// Without an override the registry is empty; start-up overrides it with the
// registry of every dashboard widget.
inline const Provider<DashboardWidgetRegistry> dashboardWidgetRegistryProvider{
    "dashboardWidgetRegistry", perUser, [](Ref &) { return std::make_unique<DashboardWidgetRegistry>(); }};

// The registry of every dashboard widget (none are built yet).
std::unique_ptr<DashboardWidgetRegistry> makeFullDashboardWidgetRegistry();

// The one override start-up gives the container.
void dashboardWidgetRegistryOverride(Container &container);

} // namespace corvanell
