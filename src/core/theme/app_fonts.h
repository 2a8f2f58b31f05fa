#pragma once

#include <QStringList>

namespace corvanell {

// Registers the font files compiled into the application (Inter, JetBrains
// Mono, Fraunces) with the font database. Safe to call more than once; a
// family whose files were missing at build time falls back to the system's
// fonts. Returns the families now available from the bundled files.
QStringList registerAppFonts();

} // namespace corvanell
