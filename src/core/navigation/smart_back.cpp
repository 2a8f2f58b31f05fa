/*
 * Pops one route if possible, otherwise goes to a fallback that is never empty.
 */
#include "core/navigation/smart_back.h"

#include "core/navigation/app_router.h"

namespace corvanell {

void smartBack(AppRouter &router, const QString &fallback) {
    if (router.canPop()) {
        router.pop();
        return;
    }
    // The default argument covers only an omitted fallback; an empty one passed explicitly is
    // caught here.
    router.go(fallback.isEmpty() ? QStringLiteral("/home") : fallback);
}

} // namespace corvanell
