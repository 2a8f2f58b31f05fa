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
        if (tabs()[size_t(i)].location == path) return i;
    }
    return std::nullopt;
}

void navigate(AppRouter &router, int index) {
    if (index < 0 || index >= int(tabs().size())) return;
    router.go(tabs()[size_t(index)].location);
}

WidthClass widthClassFor(double width) {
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
    case WidthClass::compact: return {64, 6, 40, 28, 18, 10, 4};
    case WidthClass::medium: return {76, 10, 48, 32, 20, 11, 5};
    case WidthClass::expanded: break;
    }
    return {84, 12, 56, 36, 22, 12, 6};
}

bool showsRail(double width) { return widthClassFor(width) == WidthClass::expanded; }

} // namespace corvanell::BottomBar

namespace corvanell::Drawer {

const std::vector<BottomBar::Tab> &rows() {
    static const std::vector<BottomBar::Tab> list{
        {QStringLiteral("Today"), QStringLiteral("home"), QStringLiteral("/home")},
        {QStringLiteral("Agents"), QStringLiteral("sparkle"), QStringLiteral("/agents")},
        {QStringLiteral("Agent templates"), QStringLiteral("template"), QStringLiteral("/templates")},
        {QStringLiteral("Search chats"), QStringLiteral("search"), QStringLiteral("/chat-search")},
        {QStringLiteral("Teams"), QStringLiteral("users"), QStringLiteral("/teams")},
        {QStringLiteral("Automation"), QStringLiteral("clock"), QStringLiteral("/automation")},
        {QStringLiteral("Workflows"), QStringLiteral("workflow"), QStringLiteral("/workflows")},
        {QStringLiteral("Skills"), QStringLiteral("bolt"), QStringLiteral("/skills")},
        {QStringLiteral("Memory"), QStringLiteral("memory"), QStringLiteral("/memory")},
        {QStringLiteral("Briefings"), QStringLiteral("briefing"), QStringLiteral("/briefings")},
        {QStringLiteral("Inbox triage"), QStringLiteral("inbox"), QStringLiteral("/triage")},
        {QStringLiteral("Tasks"), QStringLiteral("tasks"), QStringLiteral("/tasks")},
        {QStringLiteral("Apps"), QStringLiteral("grid"), QStringLiteral("/integrations")},
        {QStringLiteral("Analytics"), QStringLiteral("chart"), QStringLiteral("/analytics")},
        {QStringLiteral("Canvas"), QStringLiteral("canvas"), QStringLiteral("/canvas")},
        {QStringLiteral("Admin"), QStringLiteral("shield"), QStringLiteral("/admin")},
        {QStringLiteral("Settings"), QStringLiteral("settings"), QStringLiteral("/settings")},
    };
    return list;
}

} // namespace corvanell::Drawer
