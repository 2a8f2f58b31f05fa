#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvanell {

// One face of a brand family: what a font file holds.
struct FontFace {
    QString family;
    QFont::Weight weight = QFont::Normal;
    bool italic = false;
};

// A face compiled into the application (a resource under :/corvanell/fonts).
struct BundledFont {
    QString file;
    FontFace face;
};

// The faces compiled into this build (Inter, JetBrains Mono, Fraunces): those
// whose files were found at build time.
QList<BundledFont> bundledFonts();

// Whether the system's installed fonts hold `face` (that family, weight and
// style), as fontconfig's cache lists them; faces registered by the
// application do not count. Populates nothing of Qt's font database.
bool systemHasFace(const FontFace &face);

// Registers with the font database each bundled face for which `installed`
// says no; the system's own copy serves the others. Returns the families now
// available from the bundled files, sorted.
QStringList registerBundledFonts(const std::function<bool(const FontFace &)> &installed);

// Starts fontconfig reading its configuration (about 7 ms) on a thread of
// its own; the first systemHasFace check of registerAppFonts waits for it.
// Call first thing in the process: it overlaps the start of Qt, which does
// not use fontconfig before text is laid out. (Read while the QML loader
// thread compiles, it delays the compilation by about as long.)
void loadFontConfigurationInBackground();

// The brand faces for this process, once: registerBundledFonts(systemHasFace).
// Safe to call more than once; later calls return the first call's families.
QStringList registerAppFonts();

} // namespace corvanell
