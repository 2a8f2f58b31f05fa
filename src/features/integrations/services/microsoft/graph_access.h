#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/graph_base.h"

#include <memory>
#include <optional>

namespace corvanell {

// What a Graph backend needs from the container: the token source (the OAuth
// token service with the Microsoft provider description) and the service
// settings. Nothing when no Microsoft client id is configured: the provider
// then builds its demo twin. A change of the stored client credentials
// invalidates `self`, so the next read builds the backend anew.
struct GraphAccess {
    GraphTokenSource tokens;
    GraphSettings settings;
};
std::optional<GraphAccess> microsoftGraphAccess(Ref &ref, const ProviderBase &self);

// The Graph implementation or the demo twin, by configuration only (never by
// the connection state of the Microsoft integration).
template <class Interface, class Real, class Demo>
std::unique_ptr<Interface> makeMicrosoftBackend(Ref &ref, const ProviderBase &self) {
    if (auto access = microsoftGraphAccess(ref, self))
        return std::make_unique<Real>(std::move(access->tokens), std::move(access->settings));
    return std::make_unique<Demo>(ref.read(clockProvider));
}

} // namespace corvanell
