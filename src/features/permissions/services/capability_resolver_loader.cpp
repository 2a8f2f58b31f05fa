/*
 * Loads both permission lists into an immutable resolver and publishes it through two providers.
 * The loader keeps the last result or error; after each load it emits changed and invalidates the
 * snapshot provider, which then builds its own copy. Readers of the snapshot therefore get a
 * resolver at once, while future() is for those who need the load finished.
 */
#include "features/permissions/services/capability_resolver_loader.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/permissions/permissions_log.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {
const AppLogger capabilityResolverLoaderLog(lcPermissions, "CapabilityResolver");
}

CapabilityResolverLoader::CapabilityResolverLoader(CapabilityGrantsRepository &store, std::function<void()> onLoaded,
                                                   QObject *parent)
    : QObject(parent), m_store(store), m_onLoaded(std::move(onLoaded)) {
    // Loading counts from creation; it starts from the event loop, once the
    // container has finished building whatever read this provider.
    m_loading = 1;
    QTimer::singleShot(0, this, [this] {
        // Hands the creation count over to refresh, which raises it again before its first wait:
        // 1, 0, 1, with no signal in between.
        --m_loading;
        detach(refresh(), "CapabilityResolver", Swallow::Logged);
    });
}

QCoro::Task<> CapabilityResolverLoader::refresh() {
    QPointer self = this;
    CapabilityGrantsRepository *store = &m_store;
    // A count and not a flag, because refreshes can overlap: with two running, the first to finish
    // leaves 1 and loading stays true.
    ++m_loading;
    std::shared_ptr<const CapabilityResolver> loaded;
    std::optional<QString> failure;
    try {
        const QList<IntegrationCapabilityGrant> grants = co_await store->listGrants();
        const QList<AgentCapabilityOverride> overrides = co_await store->listOverrides();
        loaded = std::make_shared<const CapabilityResolver>(grants, overrides);
    } catch (...) {  // becomes the failure handled below
        failure = currentExceptionText();
    }
    // The loader may have been destroyed while the store was read; the result is then dropped.
    if (!self) co_return;
    --m_loading;
    if (loaded) {
        m_value = std::move(loaded);
        m_error.reset();
    } else {
        // Until a load succeeds again, only "core" tools are allowed.
        capabilityResolverLoaderLog.error(QStringLiteral("Could not load capability grants"), *failure);
        m_value.reset();
        m_error = failure;
    }
    // Value, error and count are settled before this signal, since future() wakes on it and reads
    // them.
    Q_EMIT changed();
    if (m_onLoaded) m_onLoaded();
}

// Loops because changed also fires when one of several overlapping loads ends. The result is null
// if the latest load failed or the loader is gone.
QCoro::Task<std::shared_ptr<const CapabilityResolver>> CapabilityResolverLoader::future() {
    QPointer self = this;
    while (self && self->isLoading()) co_await qCoro(self.data(), &CapabilityResolverLoader::changed);
    std::shared_ptr<const CapabilityResolver> current = self ? self->m_value : nullptr;
    co_return current;
}

const Provider<CapabilityResolverLoader> capabilityResolverProvider{"capabilityResolver", perUser, [](Ref &ref) {
    // Held weakly, because a load can end after the container is gone.
    QPointer<Container> container = &ref.container();
    return std::make_unique<CapabilityResolverLoader>(ref.read(capabilityGrantsRepositoryProvider), [container] {
        if (container) container->invalidate(capabilityResolverSnapshotProvider);
    });
}};

const Provider<CapabilityResolver> capabilityResolverSnapshotProvider{"capabilityResolverSnapshot", perUser, [](Ref &ref) {
    // Without a loaded value this falls back to the empty resolver, which allows only "core".
    const auto loaded = ref.watch(capabilityResolverProvider).value();
    return loaded ? std::make_unique<CapabilityResolver>(*loaded) : std::make_unique<CapabilityResolver>();
}};

QCoro::Task<> refreshCapabilityResolver(Container &container) {
    // Holding the loader keeps it alive until the load ends. A failed load is kept as its error
    // and not thrown to the caller.
    auto loader = container.hold(capabilityResolverProvider);
    container.invalidate(capabilityResolverSnapshotProvider);
    co_await loader->refresh();
}

} // namespace corvanell
