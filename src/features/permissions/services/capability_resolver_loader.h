#pragma once

#include "core/di/container.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "shared/capabilities/capability_resolver.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The asynchronous resolver: loads both lists from the grants store when
// created and on `refresh()`. While a refresh runs, the previously loaded
// resolver stays current until the new one arrives.
class CapabilityResolverLoader : public QObject {
    Q_OBJECT
public:
    CapabilityResolverLoader(CapabilityGrantsRepository &store, std::function<void()> onLoaded,
                             QObject *parent = nullptr);

    // The last loaded resolver; none while the first load runs or after a load failed.
    std::shared_ptr<const CapabilityResolver> value() const { return m_value; }
    bool isLoading() const { return m_loading > 0; }
    std::optional<QString> error() const { return m_error; }

    // Loads again; completes when this load has finished.
    QCoro::Task<> refresh();
    // Waits for the load in progress, if any, and gives the current value.
    QCoro::Task<std::shared_ptr<const CapabilityResolver>> future();

Q_SIGNALS:
    void changed();

private:
    CapabilityGrantsRepository &m_store;
    std::function<void()> m_onLoaded;
    std::shared_ptr<const CapabilityResolver> m_value;
    std::optional<QString> m_error;
    int m_loading = 0;
};

// The resolver loaded from the store; computed again only when refreshed or invalidated.
extern const Provider<CapabilityResolverLoader> capabilityResolverProvider;
// The current resolver, never absent: the loaded one, or an empty resolver
// while the first load runs or when it failed. Rebuilt after each load.
extern const Provider<CapabilityResolver> capabilityResolverSnapshotProvider;

// What a writer of grants does after a change: the snapshot first, then a new load.
QCoro::Task<> refreshCapabilityResolver(Container &container);

} // namespace corvanell
