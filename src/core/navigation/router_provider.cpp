#include "core/navigation/router_provider.h"

#include "core/auth/auth_state_stream.h"
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/supabase_router_session.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/stored_keys.h"

namespace corvanell {

namespace {
// The preference "onboarding_complete", read live: absent counts as false. A
// store that is not open yet (QML tests without start-up) gives nothing.
OnboardingFlagReader onboardingFlagReader(Ref &ref) {
    auto store = ref.container().hold(localStorageProvider);
    return [store] {
        if (!store->isInitialized()) return std::optional<bool>();
        const LiveUserKeyRead live;
        return std::optional<bool>(store->getBool(QStringLiteral("onboarding_complete")).value_or(false));
    };
}
} // namespace

std::unique_ptr<AppRouter> makeAppRouter(Ref &ref, std::vector<RouteDefinition> routes) {
    auto &auth = ref.read(supabaseAuthProvider);
    auto &recovery = ref.read(passwordRecoveryActiveProvider);
    auto &states = ref.read(authStateProvider);
    return buildAppRouter(std::move(routes), std::make_unique<SupabaseRouterSession>(auth, states),
                          onboardingFlagReader(ref), recovery);
}

} // namespace corvanell
