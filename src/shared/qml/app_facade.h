#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace corvanell {

class AppRouter;
class Container;

// The QML face of the container ("App" in QML): the router with its
// navigation commands, the navigation chrome's rules and the app-wide
// message bar. Screens, the chrome and view models all navigate through the
// one router (`go`/`push`/`pop` here forward to it).
class AppFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(QObject *router READ router CONSTANT)
    Q_PROPERTY(QObject *messageBar READ messageBar CONSTANT)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // Every drawer row that leads to a route (an owner's drawer): label, icon,
    // location, subtitle.
    Q_PROPERTY(QVariantList drawerRows READ drawerRows CONSTANT)
    // The persistent browser overlay is shown.
    Q_PROPERTY(bool browserVisible READ browserVisible WRITE setBrowserVisible NOTIFY browserVisibleChanged)
    // Every route of the table: path, screen, componentUrl (QML tests load each).
    Q_PROPERTY(QVariantList routes READ routes CONSTANT)
    // How far into the page, from its left edge, the chrome's floating menu
    // button reaches (0 while none shows): a page header starts its own
    // leading controls after it. The chrome sets it.
    Q_PROPERTY(qreal menuButtonInset READ menuButtonInset WRITE setMenuButtonInset NOTIFY menuButtonInsetChanged)
public:
    explicit AppFacade(Container &container, QObject *parent = nullptr);
    ~AppFacade() override;
    static AppFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QObject *router() const;
    QObject *messageBar() const;
    QVariantList tabs() const;
    QVariantList drawerRows() const;
    QVariantList routes() const;
    qreal menuButtonInset() const { return m_menuButtonInset; }
    void setMenuButtonInset(qreal inset);
    bool browserVisible() const;
    void setBrowserVisible(bool visible);

    // Navigation.
    Q_INVOKABLE void go(const QString &location);
    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void pop();
    Q_INVOKABLE bool canPop() const;
    // Pops when it can, else goes to the fallback ("/home" when empty).
    Q_INVOKABLE void smartBack(const QString &fallback = QStringLiteral("/home"));

    // Navigation chrome.
    // Opens the slide-out navigation drawer where the window shows one.
    Q_INVOKABLE void openDrawer() { Q_EMIT drawerRequested(); }
    Q_INVOKABLE bool isChromeSuppressed(const QString &path) const;
    // The drawer's row of `location` is current: `path` is it or lies below it.
    Q_INVOKABLE bool isAtOrBelow(const QString &path, const QString &location) const;
    Q_INVOKABLE int activeTabIndex(const QString &path) const;  // -1: no tab
    Q_INVOKABLE void navigateToTab(int index);
    Q_INVOKABLE QVariantMap barSize(double width) const;
    Q_INVOKABLE bool showsRail(double width) const;
    // 0: below 600, 1: 600 to below 1100, 2: 1100 and wider.
    Q_INVOKABLE int widthClass(double width) const;

Q_SIGNALS:
    void drawerRequested();
    void menuButtonInsetChanged();
    void browserVisibleChanged();

private:

    Container &m_container;
    AppRouter &m_router;
    qreal m_menuButtonInset = 0;
};

} // namespace corvanell
