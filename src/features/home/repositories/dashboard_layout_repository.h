#pragma once

#include "core/di/container.h"
#include "core/storage/stored_keys.h"
#include "features/home/models/dashboard_layout.h"

#include <qcoro/qcorotask.h>

namespace corvanell {

class LocalStorageService;

// The saved dashboard layout, one JSON text under one preference.
class DashboardLayoutRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("dashboard.layout.v1"));

    explicit DashboardLayoutRepository(LocalStorageService &preferences) : m_preferences(preferences) {}

    // The stored layout; an empty layout when nothing usable is stored
    // (absent, empty, not a JSON array, or an entry of the wrong shape).
    DashboardLayout load() const;
    // Completes when the preferences store has taken the text; false when it
    // refused it.
    QCoro::Task<bool> save(DashboardLayout layout);

private:
    LocalStorageService &m_preferences;
};

extern const Provider<DashboardLayoutRepository> dashboardLayoutRepositoryProvider;

} // namespace corvanell
