/*
 * Turns location strings into pages and keeps them as a stack that holds at least one page from
 * construction on. For go() and push(), resolve() follows redirects until the location settles,
 * pageFor() matches it against the route table, and setPages() swaps the stack and emits the
 * signals. Failures become pages too, so a location without a route or with endless redirects
 * still gives the view something to show. toVariant() then picks the QML file for each page.
 */
#include "core/navigation/app_router.h"

#include "core/navigation/screen_titles.h"
#include "core/utils/logger.h"

#include <QStringList>

namespace corvanell {

static const AppLogger appRouterLog("Router");

static QString moduleUrl(const QString &file) { return QStringLiteral("qrc:/qt/qml/Corvanell/") + file; }

QVariantMap RouterPage::toVariant() const {
    QString url;
    QVariantMap properties;
    // A route's own file wins. Only pages without one are chosen by screen name, so the not-found
    // and error pages must leave the component empty.
    if (!component.isEmpty()) {
        url = moduleUrl(component);
        properties = arguments;
    } else if (screen == QLatin1String(AppRouter::notFoundScreen)) {
        url = moduleUrl(QStringLiteral("app/qml/pages/NotFoundPage.qml"));
        properties = {{QStringLiteral("location"), location}};
    } else if (screen == QLatin1String(AppRouter::errorScreen)) {
        url = moduleUrl(QStringLiteral("app/qml/pages/RouterErrorPage.qml"));
        properties = arguments;
    } else {
        // A screen not built yet: the shared "coming soon" page under its title.
        url = moduleUrl(QStringLiteral("app/qml/pages/ComingSoonPage.qml"));
        properties = {{QStringLiteral("screenName"), screen},
                      {QStringLiteral("title"), screenTitle(screen)},
                      {QStringLiteral("path"), path},
                      {QStringLiteral("location"), location},
                      {QStringLiteral("arguments"), arguments}};
    }
    return {{QStringLiteral("key"), key},
            {QStringLiteral("location"), location},
            {QStringLiteral("path"), path},
            {QStringLiteral("screen"), screen},
            {QStringLiteral("arguments"), arguments},
            {QStringLiteral("componentUrl"), url},
            {QStringLiteral("properties"), properties}};
}

AppRouter::AppRouter(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {
    // Stored directly, as nothing can be connected to the signals yet. m_options must already be
    // filled, because resolve() reads it.
    m_pages.push_back(resolve(m_options.initialLocation));
}

AppRouter::~AppRouter() = default;

QVariantList AppRouter::pagesVariant() const {
    QVariantList out;
    for (const auto &p : m_pages) out.append(p.toVariant());
    return out;
}

void AppRouter::go(const QString &location) { setPages({resolve(location)}); }

void AppRouter::push(const QString &location) {
    auto pages = m_pages;
    pages.push_back(resolve(location));
    setPages(std::move(pages));
}

void AppRouter::pop() {
    if (!canPop()) {
        appRouterLog.warning(QStringLiteral("There is nothing to pop."));
        return;
    }
    auto pages = m_pages;
    pages.pop_back();
    setPages(std::move(pages));
}

void AppRouter::refresh() {
    const RouterPage &top = current();
    RouterPage next = resolve(top.location);
    // An unchanged result is dropped so the view keeps its page and key; otherwise the whole stack
    // collapses to the new page. The screen is compared too, because an error page carries the
    // location first asked for and may later resolve to a real screen there.
    if (next.location == top.location && next.screen == top.screen) return;
    setPages({std::move(next)});
}

RouterPage AppRouter::resolve(const QString &location) {
    ParsedLocation loc = parseLocation(location);
    QStringList history{loc.text()};
    int redirects = 0;
    while (m_options.redirect) {
        const auto match = matchRoute(m_options.routes, loc.path);
        const RouteState state{loc.path, match ? match->pathParameters : QHash<QString, QString>{}, loc.query};
        const auto target = m_options.redirect(state);
        if (!target) break;
        const ParsedLocation next = parseLocation(*target);
        if (next.text() == loc.text()) break;
        // Query text counts, so "/a" and "/a?x=1" are different stops. With "/a" to "/b" to "/a",
        // the second target is already in the history, and the error page keeps "/a", the location
        // asked for.
        if (history.contains(next.text())) {
            history.append(next.text());
            return errorPage(history.first(),
                             QStringLiteral("Redirect loop detected: %1").arg(history.join(QStringLiteral(" → "))));
        }
        history.append(next.text());
        // With a limit of 5, five redirects are followed and a sixth gives the error page.
        if (++redirects > m_options.redirectLimit) {
            return errorPage(history.first(), QStringLiteral("Too many redirects (more than %1): %2")
                                                  .arg(m_options.redirectLimit)
                                                  .arg(history.join(QStringLiteral(" → "))));
        }
        loc = next;
    }
    return pageFor(loc);
}

RouterPage AppRouter::pageFor(const ParsedLocation &loc) {
    RouterPage page;
    // A key is used up even when refresh() discards the page, so keys are unique but may have
    // gaps.
    page.key = m_nextKey++;
    page.location = loc.text();
    page.path = loc.path;
    const auto match = matchRoute(m_options.routes, loc.path);
    if (!match) {
        page.screen = QString::fromLatin1(notFoundScreen);
        page.arguments = {{QStringLiteral("location"), page.location}};
        return page;
    }
    const RouteDefinition &route = m_options.routes[size_t(match->index)];
    page.screen = route.screen;
    page.component = route.component;
    if (route.arguments) page.arguments = route.arguments(RouteState{loc.path, match->pathParameters, loc.query});
    return page;
}

RouterPage AppRouter::errorPage(const QString &location, const QString &message) {
    appRouterLog.error(message);
    RouterPage page;
    page.key = m_nextKey++;
    page.location = location;
    page.path = parseLocation(location).path;
    page.screen = QString::fromLatin1(errorScreen);
    page.arguments = {{QStringLiteral("location"), location}, {QStringLiteral("message"), message}};
    return page;
}

void AppRouter::setPages(std::vector<RouterPage> pages) {
    // Taken before the swap, since location() reads the top page. Pushing "/home" over "/home"
    // changes the pages but not the location, so only pagesChanged is emitted.
    const QString before = m_pages.empty() ? QString() : location();
    m_pages = std::move(pages);
    Q_EMIT pagesChanged();
    if (location() != before) Q_EMIT locationChanged();
}

} // namespace corvanell
