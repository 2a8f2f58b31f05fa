#pragma once

#include "features/agents/services/browser/browser_backend.h"

#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// The persistent browser overlay's link to the shared browser. It stands for
// the overlay's web view before the backend (`BrowserController`): the
// overlay's QML answers its requests on the real view and reports loads and
// script results back. The web view itself is made on first need: when the
// overlay first shows or when an agent first uses the browser (`viewWanted`).
// A user switch (`userSwitched`) starts the next user on a fresh browser: the
// overlay drops the view, with its history and its profile's cookies and
// cache, and makes a new one on next need.
class BrowserViewHost : public BrowserController, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // An agent asked for the browser before the view existed.
    Q_PROPERTY(bool viewWanted READ viewWanted NOTIFY viewWantedChanged)
    // The page the view opens first (setting "BROWSER_START_PAGE"; a web
    // search engine's home page unless set).
    Q_PROPERTY(QString startPage READ startPage CONSTANT)
public:
    explicit BrowserViewHost(QObject *parent = nullptr);
    ~BrowserViewHost() override;

    void classBegin() override {}
    void componentComplete() override;

    bool viewWanted() const { return m_viewWanted; }
    static QString startPage();
    // Settles, before the application object exists, what the web engine
    // needs of the window's graphics (contexts shared between threads, the
    // OpenGL scene graph), so that the engine can load on first use instead
    // of with the program. Call from main before the QGuiApplication.
    static void prepareApplication();

    // BrowserController, for the backend.
    void load(const QUrl &url) override;
    QString title() const override { return m_title; }
    QCoro::Task<QVariant> runScript(QString script) override;
    QCoro::Task<QByteArray> screenshot() override;
    void back() override { Q_EMIT backRequested(); }
    void forward() override { Q_EMIT forwardRequested(); }
    void stop() override { Q_EMIT stopRequested(); }
    void reload() override { Q_EMIT reloadRequested(); }

    // Called by the overlay's QML.
    // The web view exists: the backend drives it from now on.
    Q_INVOKABLE void viewCreated();
    // The web view is going away (the overlay leaves the window).
    Q_INVOKABLE void viewDestroyed();
    // A load stopped with this page: `failure` says why it did not complete
    // (failed, stopped), empty when it succeeded.
    Q_INVOKABLE void loadStopped(const QString &url, const QString &title, const QString &failure = QString());
    Q_INVOKABLE void scriptFinished(int id, const QVariant &result);
    // `image` is the grabbed picture, or anything else when there is none.
    Q_INVOKABLE void screenshotFinished(int id, const QVariant &image);
    // The page's renderer died: calls waiting on it fail as a gone view.
    Q_INVOKABLE void viewCrashed();

Q_SIGNALS:
    void viewWantedChanged();
    void loadRequested(const QUrl &url);
    void scriptRequested(int id, const QString &script);
    void screenshotRequested(int id);
    void backRequested();
    void forwardRequested();
    void stopRequested();
    void reloadRequested();
    // The signed-in user changed (a sign-out, another user): nothing of the
    // previous user's browsing may stay.
    void userSwitched();

private:
    struct Pending {
        std::shared_ptr<BrowserWaiter> waiter;
        QVariant result;
    };
    std::shared_ptr<Pending> begin(int &id);
    void failAll();
    void followUserSession();

    QPointer<RealBrowserBackend> m_backend;
    QPointer<Container> m_container;
    bool m_viewWanted = false;
    bool m_crashed = false;
    QString m_title;
    int m_nextId = 1;
    QHash<int, std::shared_ptr<Pending>> m_pending;
};

} // namespace corvanell
