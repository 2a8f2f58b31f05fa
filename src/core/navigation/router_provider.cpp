#include "core/navigation/router_provider.h"

#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/supabase_router_session.h"

namespace corvanell {

namespace {
// The preference "onboarding_complete". The preferences store is not part of
// this build yet; until it is, onboarding counts as not complete.
OnboardingFlagReader onboardingFlagReader(Ref &) {
    return [] { return std::optional<bool>(); };
}
} // namespace

std::unique_ptr<AppRouter> makeAppRouter(Ref &ref) {
    auto &auth = ref.read(supabaseAuthProvider);
    auto &recovery = ref.read(passwordRecoveryActiveProvider);
    return buildAppRouter(std::make_unique<SupabaseRouterSession>(auth), onboardingFlagReader(ref), recovery);
}

} // namespace corvanell
