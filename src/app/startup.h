#pragma once

#include "core/di/container.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QQmlApplicationEngine;
class QQmlComponent;
class QQuickWindow;

namespace corvanell {

class EarlySecureRead;
class SingleInstance;

// Exit code of a start-up that could not bring up a store or service the
// root view needs.
inline constexpr int kStartupFailedExitCode = 1;

struct StartupOptions {
    // The root view; a window.
    QUrl rootView = QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/app/qml/Main.qml"));
    // Runs right after the container is created and given its override; tests
    // replace providers here. The application itself gives none.
    std::function<void(Container &)> configureContainer;
    // This process's claim on the single-instance socket; links that later
    // processes forward arrive through it. Not owned.
    SingleInstance *singleInstance = nullptr;
    // The stored session's read, begun before start-up; the container's
    // session storage takes it. None: the storage reads when first asked.
    std::shared_ptr<EarlySecureRead> earlySessionRead;
};

// The start-up sequence and what it owns for the life of the process: the
// state container and the QML engine holding the root view.
class Startup {
public:
    explicit Startup(StartupOptions options = {});
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // The sequence proper. Completes with 0 once the root view is shown, or
    // with kStartupFailedExitCode after telling the user why it could not.
    QCoro::Task<int> bootstrap();
    // Starts compiling the root view on the QML loader thread, ahead of
    // bootstrap(), which otherwise starts it first thing. Once only.
    void startCompiling();
    void setSingleInstance(SingleInstance *instance) { m_options.singleInstance = instance; }
    void setEarlySessionRead(std::shared_ptr<EarlySecureRead> read) { m_options.earlySessionRead = std::move(read); }

    Container *container() const { return m_container.get(); }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    QQuickWindow *rootWindow() const;

private:
    QCoro::Task<> bringUpStores();
    // A step that failed, as the exception being handled tells it.
    struct Failure {
        QString step;
        QString error;
    };
    static Failure failure(const QString &step);
    // Reports the failure, tells the user and gives kStartupFailedExitCode.
    QCoro::Task<int> fail(Failure failure);
    void prepareRootView();
    void prepareFirstPage();
    QCoro::Task<> rootViewCompiled();
    void showRootView();

    StartupOptions m_options;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    bool m_storesPictures = false;  // it set the stored pictures' folder
    // The root view and its first page compiling in the background until
    // the view is shown.
    QPointer<QQmlComponent> m_rootComponent;
    QPointer<QQmlComponent> m_firstPageComponent;
};

// Opens the chat database (which catches its own failures: without it the
// app runs with no stored history).
QCoro::Task<> openChatDatabase(Container &container);

// The process's own start-up, living until the process ends.
Startup &processStartup();
// Ends the process's start-up (its view and services) now, while Qt is fully
// up: for a process that ends without running its event loop.
void discardProcessStartup();

// Starts crash reporting (when an address is configured) around _bootstrap.
QCoro::Task<int> runWithSentry();
QCoro::Task<int> _bootstrap();

// The start-up migrations. Each runs one migration and never fails: whatever
// it throws is dropped without a line, and a one-shot migration then runs
// again at the next launch.
QCoro::Task<> _runPath20Migration(QPointer<Container> container);
QCoro::Task<> _runPath21Migration(QPointer<Container> container);
QCoro::Task<> _runPath21DMigration(QPointer<Container> container);
QCoro::Task<> _runAgentToolReconciliation(QPointer<Container> container);
// Runs the four above interleaved; when all have ended, starts the memory
// migration and keeps it going across changes of user.
QCoro::Task<> _runStartupMigrations(QPointer<Container> container);

} // namespace corvanell
