/*
 * Gives QML one object through which to navigate, read the chrome's tables and rules, and reach
 * shared state. Navigation calls go to the router taken from the container at construction, while
 * the message bar and browser visibility are read from the container on each call. Tab, bar and
 * rail questions are answered by `BottomBar`, with results turned into types QML can hold. The
 * only state kept here is the menu button's inset.
 */
#include "shared/qml/app_facade.h"

#include "core/di/engine_container.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/browser_visibility.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/persistent_bottom_bar.h"
#include "core/navigation/router_provider.h"
#include "core/navigation/smart_back.h"
#include "core/utils/logger.h"

#include <QQmlEngine>

namespace corvanell {

static const AppLogger appFacadeLog("App");

// The container and router are held by reference, so both must outlive this object.
AppFacade::AppFacade(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_router(container.read(routerProvider)) {
    // Relays the shared object's signal, so a change made elsewhere than through this facade also
    // updates QML bindings.
    connect(&container.read(browserVisibleProvider), &BrowserVisibility::visibleChanged, this,
            &AppFacade::browserVisibleChanged);
}

AppFacade::~AppFacade() = default;

// Made without a parent because the QML engine owns the singleton it gets from here.
AppFacade *AppFacade::create(QQmlEngine *qmlEngine, QJSEngine *) {
    // The container start-up (or the QML test runner) set on the engine.
    return new AppFacade(engineContainer(qmlEngine));
}

QObject *AppFacade::router() const { return &m_router; }
QObject *AppFacade::messageBar() const { return &m_container.read(messageBarProvider); }

QVariantList AppFacade::tabs() const {
    QVariantList out;
    for (const auto &t : BottomBar::tabs()) {
        out.append(QVariantMap{{QStringLiteral("label"), t.label},
                               {QStringLiteral("icon"), t.icon},
                               {QStringLiteral("location"), t.location}});
    }
    return out;
}

QVariantList AppFacade::drawerRows() const {
    QVariantList out;
    for (const auto &r : Drawer::allRows()) out.append(r.toVariant());
    return out;
}

QVariantList AppFacade::routes() const {
    QVariantList out;
    for (const auto &route : appRouteTable()) {
        // This temporary page exists so that `toVariant` can supply the component URL and
        // properties; its location is the path just as the table has it.
        RouterPage page;
        page.path = route.path;
        page.location = route.path;
        page.screen = route.screen;
        page.component = route.component;
        const QVariantMap shown = page.toVariant();
        out.append(QVariantMap{{QStringLiteral("path"), route.path},
                               {QStringLiteral("screen"), route.screen},
                               {QStringLiteral("componentUrl"), shown.value(QStringLiteral("componentUrl"))},
                               {QStringLiteral("properties"), shown.value(QStringLiteral("properties"))}});
    }
    return out;
}

void AppFacade::setMenuButtonInset(qreal inset) {
    // `qFuzzyCompare` is relative and useless against 0, the initial inset; adding 1 to both sides
    // cures that. From 0 to 1e-13 then counts as no change and signals nothing.
    if (qFuzzyCompare(inset + 1, m_menuButtonInset + 1)) return;
    m_menuButtonInset = inset;
    Q_EMIT menuButtonInsetChanged();
}

bool AppFacade::browserVisible() const { return m_container.read(browserVisibleProvider).visible(); }
// No signal is emitted here: it comes back through the connection made in the constructor.
void AppFacade::setBrowserVisible(bool visible) { m_container.read(browserVisibleProvider).setVisible(visible); }

void AppFacade::go(const QString &location) { m_router.go(location); }
void AppFacade::push(const QString &location) { m_router.push(location); }
void AppFacade::pop() { m_router.pop(); }
bool AppFacade::canPop() const { return m_router.canPop(); }
// The qualified name is needed, since plain `smartBack` would find this one-argument member
// instead of the free function.
void AppFacade::smartBack(const QString &fallback) { corvanell::smartBack(m_router, fallback); }

bool AppFacade::isChromeSuppressed(const QString &path) const { return BottomBar::isSuppressed(path); }

bool AppFacade::isAtOrBelow(const QString &path, const QString &location) const {
    return BottomBar::isAtOrBelow(path, location);
}
int AppFacade::activeTabIndex(const QString &path) const { return BottomBar::activeIndex(path).value_or(-1); }
void AppFacade::navigateToTab(int index) { BottomBar::navigate(m_router, index); }
QVariantMap AppFacade::barSize(double width) const { return BottomBar::sizeFor(width).toVariant(); }
bool AppFacade::showsRail(double width) const { return BottomBar::showsRail(width); }
// QML receives the enum's numeric value, so renumbering the enum changes what QML compares
// against.
int AppFacade::widthClass(double width) const { return int(BottomBar::widthClassFor(width)); }

} // namespace corvanell
