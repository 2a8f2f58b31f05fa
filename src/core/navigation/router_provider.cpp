#include "core/navigation/router_provider.h"

#include "core/auth/auth_state_stream.h"
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/supabase_router_session.h"
#include "core/storage/local_storage_service.h"

namespace corvanell {

namespace {
// The preference "onboarding_complete", read live. A store that is not open
// yet (QML tests without start-up) counts as not complete.
OnboardingFlagReader onboardingFlagReader(Ref &ref) {
    auto store = ref.container().hold(localStorageProvider);
    return [store] {
        if (!store->isInitialized()) return std::optional<bool>();
        return store->getBool(QStringLiteral("onboarding_complete"));
    };
}
} // namespace

std::unique_ptr<AppRouter> makeAppRouter(Ref &ref) {
    auto &auth = ref.read(supabaseAuthProvider);
    auto &recovery = ref.read(passwordRecoveryActiveProvider);
    auto &states = ref.read(authStateProvider);
    return buildAppRouter(std::make_unique<SupabaseRouterSession>(auth, states), onboardingFlagReader(ref), recovery);
}

} // namespace corvanell
