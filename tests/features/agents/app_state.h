#pragma once

#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"

#include "support/async.h"
#include "support/manual_clock.h"

#include <functional>
#include <memory>

namespace corvanell::test {

// A container over the preferences store of the current TempHome, with a
// manual clock. Destroy it and build another to see what a restart reads.
class AppState {
public:
    explicit AppState(const std::function<void(Container &)> &configure = {}) {
        container.overrideWith(clockProvider, [this](Ref &) -> std::unique_ptr<Clock> {
            auto c = std::make_unique<ManualClock>(QDateTime::currentDateTime());
            clock = c.get();
            return c;
        });
        if (configure) configure(container);
        await(container.read(localStorageProvider).initialize());
        container.read(clockProvider);
    }
    ~AppState() { container.dispose(); }

    template <class P>
    auto &read(const P &provider) {
        return container.read(provider);
    }
    LocalStorageService &preferences() { return container.read(localStorageProvider); }
    JsonStore &store() { return container.read(jsonStoreProvider); }

    Container container;
    ManualClock *clock = nullptr;
};

} // namespace corvanell::test
