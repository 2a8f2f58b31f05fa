/*
 * Holds the fixed navigation tables and the rules that read them: where each entry leads, which
 * one is shown as current, and how large the bar is at a given window width. activeIndex() and
 * navigate() both work by position in tabs(), while widthClassFor() decides both sizeFor() and
 * showsRail(). The drawer's entries() repeats the five tabs as its primary rows, so a change to a
 * tab's label, icon or location belongs in both lists.
 */
#include "core/navigation/persistent_bottom_bar.h"

#include "core/navigation/app_router.h"

namespace corvanell::BottomBar {

const std::array<Tab, 5> &tabs() {
    static const std::array<Tab, 5> all{{
        {QStringLiteral("Today"), QStringLiteral("home"), QStringLiteral("/home")},
        {QStringLiteral("Agents"), QStringLiteral("sparkle"), QStringLiteral("/agents")},
        {QStringLiteral("Teams"), QStringLiteral("users"), QStringLiteral("/teams/map")},
        {QStringLiteral("Auto"), QStringLiteral("clock"), QStringLiteral("/automation")},
        {QStringLiteral("Apps"), QStringLiteral("grid"), QStringLiteral("/integrations")},
    }};
    return all;
}

bool isAtOrBelow(const QString &path, const QString &location) {
    // The size check comes first and keeps at() in range. "/login/code" is below "/login" but
    // "/loginx" is not. With "/" as the location, "/x" does not count as below it, because the
    // character at index 1 is no slash.
    return path == location ||
           (path.size() > location.size() && path.startsWith(location) && path.at(location.size()) == QLatin1Char('/'));
}

bool isSuppressed(const QString &path) {
    static const QStringList suppressed{QStringLiteral("/welcome"), QStringLiteral("/login"),
                                        QStringLiteral("/reset-password"), QStringLiteral("/onboarding")};
    for (const QString &p : suppressed) {
        if (isAtOrBelow(path, p)) return true;
    }
    return false;
}

std::optional<int> activeIndex(const QString &path) {
    for (int i = 0; i < int(tabs().size()); ++i) {
        // "/teams" selects no tab, because the Teams tab leads to "/teams/map".
        if (tabs()[size_t(i)].location == path) return i;
    }
    return std::nullopt;
}

void navigate(AppRouter &router, int index) {
    if (index < 0 || index >= int(tabs().size())) return;
    router.go(tabs()[size_t(index)].location);
}

WidthClass widthClassFor(double width) {
    // Checked from the widest down, so each bound belongs to the larger class: 600 is medium and
    // 1100 is expanded.
    if (width >= 1100) return WidthClass::expanded;
    if (width >= 600) return WidthClass::medium;
    return WidthClass::compact;
}

QVariantMap Size::toVariant() const {
    return {{QStringLiteral("barHeight"), barHeight}, {QStringLiteral("topPadding"), topPadding},
            {QStringLiteral("pillWidth"), pillWidth}, {QStringLiteral("pillHeight"), pillHeight},
            {QStringLiteral("iconSize"), iconSize},   {QStringLiteral("labelSize"), labelSize},
            {QStringLiteral("gap"), gap}};
}

Size sizeFor(double width) {
    switch (widthClassFor(width)) {
    // Values follow the field order of Size: height 64, top padding 6, pill 40 by 28, icon 18,
    // label 10, gap 4. All are ints, so reordering the fields would shift them without a compile
    // error.
    case WidthClass::compact: return {64, 6, 40, 28, 18, 10, 4};
    case WidthClass::medium: return {76, 10, 48, 32, 20, 11, 5};
    case WidthClass::expanded: break;
    }
    return {84, 12, 56, 36, 22, 12, 6};
}

bool showsRail(double width) { return widthClassFor(width) == WidthClass::expanded; }

} // namespace corvanell::BottomBar

namespace corvanell::Drawer {

namespace {

Entry primary(const char *label, const char *icon, const char *location) {
    Entry e;
    e.label = QString::fromUtf8(label);
    e.icon = QString::fromLatin1(icon);
    e.location = QString::fromLatin1(location);
    e.primary = true;
    return e;
}

Entry row(const char *label, const char *icon, const char *location, const char *subtitle = "") {
    Entry e;
    e.label = QString::fromUtf8(label);
    e.icon = QString::fromLatin1(icon);
    e.location = QString::fromLatin1(location);
    // Read as UTF-8 for the arrows in the Workflows subtitle, which Latin-1 would garble.
    e.subtitle = QString::fromUtf8(subtitle);
    return e;
}

Entry section(const char *label) {
    Entry e;
    e.kind = Entry::Kind::section;
    e.label = QString::fromUtf8(label);
    e.gapBefore = 20;
    return e;
}

} // namespace

QVariantMap Entry::toVariant() const {
    return {{QStringLiteral("kind"), kind == Kind::section ? QStringLiteral("section") : QStringLiteral("row")},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("location"), location},
            {QStringLiteral("primary"), primary},
            {QStringLiteral("browser"), browser},
            {QStringLiteral("gapBefore"), gapBefore}};
}

std::vector<Entry> entries(bool withAdmin, const QString &roleLabel) {
    std::vector<Entry> out{
        primary("Today", "home", "/home"),
        primary("Agents", "sparkle", "/agents"),
        primary("Teams", "users", "/teams/map"),
        primary("Auto", "clock", "/automation"),
        primary("Apps", "grid", "/integrations"),
        section("Workspace"),
        row("Skills marketplace", "sparkle", "/skills"),
        row("Agent templates", "grid", "/templates"),
        row("Canvas", "grid", "/canvas"),
    };
    // This row has no route: the browser flag marks it for the view, and the empty location keeps
    // it out of allRows().
    Entry browser = row("Browser", "globe", "", "Shared webview for agents");
    browser.browser = true;
    out.push_back(browser);
    out.push_back(row("Memory", "layers", "/memory"));
    out.push_back(section("Operations"));
    out.push_back(row("Briefings", "file", "/briefings", "Morning brief, evening recap"));
    out.push_back(row("Workflows", "grid", "/workflows", "Trigger \u2192 step \u2192 output graphs"));
    out.push_back(row("Analytics", "barChart", "/analytics"));
    out.push_back(row("Manage teams", "users", "/teams"));
    if (withAdmin) {
        out.push_back(section("Admin"));
        Entry admin = row("Admin console", "shield", "/admin");
        admin.subtitle = roleLabel;
        out.push_back(admin);
    }
    Entry settings = row("Settings", "settings", "/settings");
    // Settings has no section header above it, so it carries the same gap of 20 itself.
    settings.gapBefore = 20;
    out.push_back(settings);
    return out;
}

std::vector<Entry> allRows() {
    std::vector<Entry> out;
    // The admin variant is asked for so that no route is left out. Dropping the three section
    // headers and the browser row turns 19 entries into 15 rows.
    for (const Entry &e : entries(true, QStringLiteral("Owner")))
        if (e.kind == Entry::Kind::row && !e.location.isEmpty()) out.push_back(e);
    return out;
}

// Without the primary flag a matching path is not enough: the "Manage teams" row stays unmarked
// even on "/teams".
bool isActive(bool primary, const QString &location, const QString &path) { return primary && path == location; }

bool isActive(const Entry &entry, const QString &path) {
    return entry.kind == Entry::Kind::row && isActive(entry.primary, entry.location, path);
}

QString headerLine(const QString &name, const QString &roleLabel) {
    const qsizetype space = name.indexOf(QLatin1Char(' '));
    // The cut is at the first space even when it leads the name, so " Ada" gives an empty name
    // part.
    return (space < 0 ? name : name.left(space)) + QStringLiteral(" \u00B7 ") + roleLabel;
}

} // namespace corvanell::Drawer
