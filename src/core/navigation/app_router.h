#pragma once

#include "core/navigation/route_definition.h"

#include <QObject>
#include <QVariantList>

namespace corvanell {

// One page of the router's stack: what the view shows for one location.
struct RouterPage {
    int key = 0;           // unique for the router's life; a new page gets a new key
    QString location;      // the location shown (after redirects), query included
    QString path;          // the matched location, no query
    QString screen;        // a screen name, or notFoundScreen / errorScreen
    QVariantMap arguments; // the screen's properties
    QString component;     // the route's QML file in the module; empty: not built
    // For QML: the above, plus `componentUrl` and `properties`, the page to
    // show and what it is given (the placeholder, not-found and error pages
    // for a page without a component).
    QVariantMap toVariant() const;
};

// The application router: a flat table of routes tried in order, a redirect
// evaluated for every navigation (and again on refresh()), and a stack of
// pages that a QML StackView follows. Holds no QML types.
class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString path READ path NOTIFY locationChanged)
    Q_PROPERTY(QVariantList pages READ pagesVariant NOTIFY pagesChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY pagesChanged)
public:
    // Answers a new location, or nothing for "stay".
    using Redirect = std::function<std::optional<QString>(const RouteState &)>;

    static constexpr const char *notFoundScreen = "NotFound";
    static constexpr const char *errorScreen = "RouterError";

    struct Options {
        std::vector<RouteDefinition> routes;
        Redirect redirect;
        QString initialLocation = QStringLiteral("/");
        int redirectLimit = 5;
    };

    explicit AppRouter(Options options, QObject *parent = nullptr);
    ~AppRouter() override;

    QString location() const { return current().location; }
    QString path() const { return current().path; }
    const RouterPage &current() const { return m_pages.back(); }
    const std::vector<RouterPage> &pages() const { return m_pages; }
    QVariantList pagesVariant() const;
    const std::vector<RouteDefinition> &routes() const { return m_options.routes; }

    // Replaces the whole stack with the location.
    Q_INVOKABLE void go(const QString &location);
    // Puts the location on top of the stack, keeping the way back.
    Q_INVOKABLE void push(const QString &location);
    // Removes the top page; does nothing when it is the only one.
    Q_INVOKABLE void pop();
    Q_INVOKABLE bool canPop() const { return m_pages.size() > 1; }

    // Evaluates the redirect again for the current location; when it leads
    // elsewhere the stack is replaced by the new location.
    Q_INVOKABLE void refresh();

    // The page a location resolves to (redirects applied), without navigating.
    RouterPage resolve(const QString &location);

Q_SIGNALS:
    void locationChanged();
    void pagesChanged();

private:
    void setPages(std::vector<RouterPage> pages);
    RouterPage pageFor(const ParsedLocation &loc);
    RouterPage errorPage(const QString &location, const QString &message);

    Options m_options;
    std::vector<RouterPage> m_pages;
    int m_nextKey = 1;
};

} // namespace corvanell
