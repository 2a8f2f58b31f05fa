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

// The rows of the navigation drawer (and the docked rail), in order.
namespace Drawer {
const std::vector<BottomBar::Tab> &rows();
} // namespace Drawer

} // namespace corvanell
