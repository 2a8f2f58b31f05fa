#pragma once

#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>
#include <vector>

namespace corvanell {

class AppRouter;

// The navigation chrome around every routed page: the bottom bar's tabs,
// where the chrome is suppressed, and the size presets per window width.
namespace BottomBar {

struct Tab {
    QString label;
    QString icon;
    QString location;
};

const std::array<Tab, 5> &tabs();

// True when `path` is `location` or lies below it ("<location>/..."), not
// when it merely begins with the same letters.
bool isAtOrBelow(const QString &path, const QString &location);

// True on the sign-in and first-run screens and below them ("<screen>/...").
bool isSuppressed(const QString &path);

// The tab whose location is exactly the path; nothing for any other path.
std::optional<int> activeIndex(const QString &path);

// Replaces the whole stack with the tab's location; other indexes do nothing.
void navigate(AppRouter &router, int index);

// Window-width classes in logical pixels: below 600, 600 to below 1100, 1100 and wider.
enum class WidthClass { compact, medium, expanded };
WidthClass widthClassFor(double width);

struct Size {
    int barHeight;
    int topPadding;
    int pillWidth;
    int pillHeight;
    int iconSize;
    int labelSize;
    int gap;
    QVariantMap toVariant() const;
};
Size sizeFor(double width);

// The docked rail is shown from the expanded class on.
bool showsRail(double width);

} // namespace BottomBar

// The navigation drawer (modal, or docked in the rail on wide windows).
namespace Drawer {

// One entry of the drawer's list: a section header or a row. A row leads to
// `location`, or, for the browser row (no location), shows the shared
// browser. `gapBefore` is the space above the entry.
struct Entry {
    enum class Kind { section, row };
    Kind kind = Kind::row;
    QString label;
    QString icon;
    QString subtitle;
    QString location;
    bool primary = false;  // one of the five primary destinations
    bool browser = false;
    int gapBefore = 0;
    QVariantMap toVariant() const;
};

// The list top to bottom: the five primary destinations, the "Workspace" and
// "Operations" sections, the "Admin" section when `withAdmin` (its row's
// subtitle is `roleLabel`), and "Settings".
std::vector<Entry> entries(bool withAdmin, const QString &roleLabel);

// Every row that leads to a route, as the drawer of an owner lists them.
std::vector<Entry> allRows();

// Only a primary destination is ever shown as current, and only at exactly
// its own path ("/agents/abc" is not "/agents").
bool isActive(const Entry &entry, const QString &path);
bool isActive(bool primary, const QString &location, const QString &path);

// The line under the brand word: the name up to its first space, " · ", the
// role label ("Ada · Owner"; " · Owner" for an empty name).
QString headerLine(const QString &name, const QString &roleLabel);

// Space below the last row.
inline constexpr int kGapAfterSettings = 16;

} // namespace Drawer

} // namespace corvanell
