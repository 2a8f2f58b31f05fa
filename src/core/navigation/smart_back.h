#pragma once

#include <QString>

namespace corvanell {

class AppRouter;

// The shared back action: pops when the router can, otherwise goes to the
// fallback (replacing the stack).
void smartBack(AppRouter &router, const QString &fallback = QStringLiteral("/home"));

} // namespace corvanell
