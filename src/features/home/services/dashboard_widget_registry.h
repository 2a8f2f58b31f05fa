#pragma once

#include "core/di/container.h"
#include "features/home/models/dashboard_layout.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanell {

// A half-width widget may share a row with a half-width neighbour on wider
// windows; a full-width one always has a row of its own.
enum class DashboardWidgetWidth { full, half };

// One widget the home dashboard can show. `view` is the QML file (in the
// app's module) that draws it: the widget's builder.
struct DashboardWidgetSpec {
    QString id;
    QString title;
    QString description;
    QString icon;
    bool defaultVisible = true;
    DashboardWidgetWidth width = DashboardWidgetWidth::full;
    QString view;
};

// The widgets the dashboard can place; registry order is the default order.
class DashboardWidgetRegistry {
public:
    DashboardWidgetRegistry() = default;
    explicit DashboardWidgetRegistry(QList<DashboardWidgetSpec> specs) : m_specs(std::move(specs)) {}

    const QList<DashboardWidgetSpec> &specs() const { return m_specs; }
    bool isEmpty() const { return m_specs.isEmpty(); }
    const DashboardWidgetSpec *byId(const QString &id) const;

    // Every widget in registry order, each shown as its default says.
    DashboardLayout defaultLayout() const;
    // The saved entries this registry knows, in saved order (a repeated id
    // only at its first place), then every other widget in registry order
    // with its default visibility.
    DashboardLayout reconcile(const DashboardLayout &saved) const;

private:
    QList<DashboardWidgetSpec> m_specs;
};

// Without an override the registry is empty; start-up overrides it with the
// registry of every dashboard widget.
inline const Provider<DashboardWidgetRegistry> dashboardWidgetRegistryProvider{
    "dashboardWidgetRegistry", [](Ref &) { return std::make_unique<DashboardWidgetRegistry>(); }};

// The twelve dashboard widgets.
DashboardWidgetRegistry buildDashboardRegistry();

// The one override start-up gives the container.
void dashboardWidgetRegistryOverride(Container &container);

} // namespace corvanell
