/*
 * Loads and saves the dashboard layout as one JSON text in the user's preferences. Text that
 * cannot be used becomes an empty layout, which the layout notifier replaces with the registry's
 * default, so a caller of load needs no error path.
 */
#include "features/home/repositories/dashboard_layout_repository.h"

#include "core/storage/local_storage_service.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace corvanell {

const Provider<DashboardLayoutRepository> dashboardLayoutRepositoryProvider{
    "dashboardLayoutRepository", perUser,
    [](Ref &ref) { return std::make_unique<DashboardLayoutRepository>(ref.read(localStorageProvider)); }};

DashboardLayout DashboardLayoutRepository::load() const {
    const QString text = m_preferences.getString(kStorageKey).value_or(QString());
    if (text.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    return DashboardLayout::fromJson(doc.array()).value_or(DashboardLayout());
}

// The layout is taken by value, so the coroutine owns its copy even if the caller's layout changes
// while the write is pending.
QCoro::Task<bool> DashboardLayoutRepository::save(DashboardLayout layout) {
    co_return co_await m_preferences.setString(kStorageKey, layout.toJsonText());
}

} // namespace corvanell
