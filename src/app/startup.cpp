#include "app/startup.h"

#include "app/root_view_services.h"

#include "core/storage/chat_database.h"

#include "app/fatal_dialog.h"
#include "app/first_frame_probe.h"
#include "app/view_network_policy.h"
#include "core/di/engine_container.h"

#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_config.h"
#include "core/config/app_config.h"
#include "core/navigation/router_provider.h"
#include "core/observability/crash_reporter.h"
#include "core/observability/sentry_init.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/single_instance.h"
#include "core/platform/system_tray_service.h"
#include "core/platform/window_control.h"
#include "core/storage/chat_database.h"
#include "core/storage/local_storage_service.h"
#include "core/theme/app_fonts.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/agent_teams/repositories/agent_group_repository.h"
#include "features/agent_teams/repositories/organisation_repository.h"
#include "features/agent_teams/repositories/team_repository.h"
#include "features/agent_teams/services/agent_container_id_migrator.h"
#include "features/agent_teams/services/agent_group_migrator.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/services/agent_tool_reconciliation_migrator.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/automation/services/scheduler_service.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/integrations/services/mcp_connection_manager.h"
#include "features/memory/services/memory_migration_trigger.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/agent_permissions_migrator.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "shared/qml/box_shadow.h"
#include "shared/qml/vector_image.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>
#include <optional>
#include <utility>
#include <QQmlComponent>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace corvanell {

namespace {
const AppLogger startupLog("Startup");

// Gives the event loop one turn, so that a migration started without waiting
// lets start-up and the first frames go on first.
QCoro::Task<> nextTurn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// A start-up step is over: the timeline notes it.
void stepDone(const char *step) { markStartup(step); }

bool hasScreenForDialogs() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
} // namespace

QCoro::Task<> openChatDatabase(Container &container) {
    // Catches its own failures: without it the app runs with no stored history.
    co_await container.read(chatDatabaseProvider).open();
}

Startup::Startup(StartupOptions options) : m_options(std::move(options)) {}

Startup::~Startup() {
    // The view goes before the services it shows.
    m_engine.reset();
    if (m_storesPictures) {
        ShadowImageCache::setStoreDirectory(QString());
        VectorIconCache::setStoreDirectory(QString());
    }
    if (m_container) m_container->dispose();
}

QQuickWindow *Startup::rootWindow() const {
    if (!m_engine || m_engine->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
}

Startup::Failure Startup::failure(const QString &step) {
    Failure failure{step, currentExceptionText()};
    startupLog.error(QStringLiteral("Start-up failed: ") + step, failure.error);
    return failure;
}

QCoro::Task<int> Startup::fail(Failure what) {
    // Named tasks: GCC destroys a temporary of a co_await expression twice.
    if (auto *reporter = CrashReporter::current()) {
        CrashEvent event{QStringLiteral("fatal"), QStringLiteral("startup"), what.step + QStringLiteral(": ") + what.error,
                         QStringLiteral("startup"), false};
        QCoro::Task<bool> sent = reporter->send(std::move(event));
        co_await std::move(sent);
    }
    const QString text = QStringLiteral("Corvanell could not start: %1.\n\n%2").arg(what.step, what.error);
    if (hasScreenForDialogs()) {
        QCoro::Task<> dialog = showFatalDialog(QStringLiteral("Corvanell AI"), text);
        co_await std::move(dialog);
    } else {
        std::cerr << text.toStdString() << std::endl;
    }
    co_return kStartupFailedExitCode;
}

QCoro::Task<int> Startup::bootstrap() {
    // 1. The UI toolkit is up: main created the application object. The
    //    root view's files and imports compile on the QML loader thread
    //    while the stores below come up; nothing is created from them
    //    before step 11.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        std::cerr << "Corvanell needs a GUI application object" << std::endl;
        co_return kStartupFailedExitCode;
    }
    startCompiling();
    // 2. The environment, before anything reads it.
    AppConfig::setEnvironment(Environment::development);

    // 3. The container with its overrides.
    m_container = std::make_unique<Container>();
    dashboardWidgetRegistryOverride(*m_container);
    if (m_options.earlySessionRead) {
        m_container->overrideWith(secureSessionStorageProvider, [early = m_options.earlySessionRead](Ref &) {
            return std::make_unique<SecureSessionStorage>(QString(), early);
        });
    }
    if (m_options.configureContainer) m_options.configureContainer(*m_container);
    QPointer<Container> container(m_container.get());
    if (m_options.singleInstance) {
        // Links forwarded by later processes, including any that came early.
        container->read(deepLinkSourceProvider).follow(*m_options.singleInstance);
        QObject::connect(m_options.singleInstance, &SingleInstance::activationRequested,
                         m_container.get(), [container] {
                             if (!container) return;
                             auto &window = container->read(windowControlProvider);
                             detach(window.show(), "Startup");
                             detach(window.focus(), "Startup");
                         });
    }

    // A failed step ends start-up (a handler cannot await: the failure is
    // told after it).
    std::optional<Failure> failed;

    // 4. The hosted-backend client (a provider of the container).
    try {
        const bool initialised = co_await SupabaseConfig::initialize(*container);
        if (!initialised) throw std::runtime_error("not initialised");
        stepDone("backend-client");
    } catch (...) {  // becomes the fatal start-up failure
        failed = failure(QStringLiteral("the backend client could not be set up"));
    }
    if (failed) {
        QCoro::Task<int> failing = fail(*failed);
        co_return co_await std::move(failing);
    }

    // 5. The preferences store.
    try {
        co_await container->read(localStorageProvider).initialize();
        stepDone("preferences");
    } catch (...) {  // becomes the fatal start-up failure
        failed = failure(QStringLiteral("the preferences store could not be opened"));
    }
    if (failed) {
        QCoro::Task<int> failing = fail(*failed);
        co_return co_await std::move(failing);
    }
    // The session and the onboarding flag are known: the first page the root
    // view will show compiles in the background too.
    prepareFirstPage();

    // 6. The chat database catches its own failures.
    co_await openChatDatabase(*container);
    stepDone("chat-database");

    // 7. The scheduler.
    try {
        co_await container->read(schedulerServiceProvider).bootstrap();
        stepDone("scheduler");
    } catch (...) {  // becomes the fatal start-up failure
        failed = failure(QStringLiteral("the scheduler could not start"));
    }
    if (failed) {
        QCoro::Task<int> failing = fail(*failed);
        co_return co_await std::move(failing);
    }

    // 8. MCP servers load in the background; a failure goes to the crash reporter.
    detach(container->read(mcpConnectionManagerProvider).hydrate(), "Mcp");

    // 9. The tray, which never fails.
    co_await container->read(systemTrayServiceProvider).initialize();
    stepDone("tray");

    // The brand faces the system lacks, before any text is laid out (once:
    // the warm-up may have registered them while this thread waited).
    registerAppFonts();
    stepDone("fonts");

    // The root view's files are compiled before the migrations start, so the
    // view is shown in the same turn of the event loop as they start.
    co_await rootViewCompiled();
    markStartup("root-view-compiled");

    // 10. The migrations, one after another, none awaited; once all have
    // ended, the memory migration (it reads the agent list, which they may
    // still rewrite until then).
    detach(_runStartupMigrations(container), "Startup", Swallow::Silently);

    // 11. The root view.
    try {
        showRootView();
        markStartup("root-view-shown");
    } catch (...) {  // becomes the fatal start-up failure
        failed = failure(QStringLiteral("the window could not be shown"));
    }
    if (failed) {
        QCoro::Task<int> failing = fail(*failed);
        co_return co_await std::move(failing);
    }
    co_return 0;
}

void Startup::startCompiling() {
    if (m_engine) return;
    prepareRootView();
    markStartup("root-view-compiling");
}

void Startup::prepareRootView() {
    m_engine = std::make_unique<QQmlApplicationEngine>();
    refuseViewNetworkAccess(*m_engine);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_rootComponent = new QQmlComponent(m_engine.get(), m_options.rootView, QQmlComponent::Asynchronous, m_engine.get());
}

void Startup::prepareFirstPage() {
    if (m_options.rootView != StartupOptions().rootView) return;
    const QUrl page(container()->read(routerProvider).current().toVariant().value(QStringLiteral("componentUrl")).toString());
    if (page.isValid())
        m_firstPageComponent = new QQmlComponent(m_engine.get(), page, QQmlComponent::Asynchronous, m_engine.get());
}

QCoro::Task<> Startup::rootViewCompiled() {
    const QPointer<QQmlComponent> root = m_rootComponent;
    if (root && root->isLoading()) co_await qCoro(root.data(), &QQmlComponent::statusChanged);
    const QPointer<QQmlComponent> page = m_firstPageComponent;
    if (page && page->isLoading()) co_await qCoro(page.data(), &QQmlComponent::statusChanged);
}

void Startup::showRootView() {
    // The view's scope: the container created above, alive for the process.
    setEngineContainer(*m_engine, *m_container);
    keepRootViewServices(*m_container);
    // The blurred shadow pictures and the rendered icons are made once and
    // read back at later starts (the sign-in card's shadow alone is about a
    // twentieth of a signed-out start's work to its first frame).
    const QString pictures =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures");
    ShadowImageCache::setStoreDirectory(pictures);
    VectorIconCache::setStoreDirectory(pictures);
    m_storesPictures = true;
    // Compiled already: the engine's type cache holds the files.
    m_engine->load(m_options.rootView);
    delete m_rootComponent;
    delete m_firstPageComponent;
    QQuickWindow *window = rootWindow();
    if (!window) throw std::runtime_error("the root view did not load");
    reportFirstFrame(window);
    m_container->read(windowControlProvider).attachWindow(window);
}

namespace {
Startup *&processStartupSlot() {
    static Startup *startup = nullptr;
    return startup;
}
} // namespace

void discardProcessStartup() {
    delete std::exchange(processStartupSlot(), nullptr);
}

Startup &processStartup() {
    Startup *&startup = processStartupSlot();
    if (!startup) {
        startup = new Startup();
        // Torn down when the event loop ends, while Qt is fully up; or with
        // the application object when the loop never ran.
        auto *app = QCoreApplication::instance();
        QObject::connect(app, &QCoreApplication::aboutToQuit, &discardProcessStartup);
        QObject::connect(app, &QObject::destroyed, &discardProcessStartup);
    }
    return *startup;
}

QCoro::Task<int> _bootstrap() { co_return co_await processStartup().bootstrap(); }

QCoro::Task<int> runWithSentry() {
    if (!crashReportingEnabled()) co_return co_await _bootstrap();
    co_return co_await startCrashReporting(crashReporterOptions(), [] { return _bootstrap(); });
}

// The migrations keep what they use alive themselves: start-up's container
// may go (at the end of the process, or of a test) while one still waits.

QCoro::Task<> _runPath20Migration(QPointer<Container> container) {
    try {
        co_await nextTurn();
        if (!container) co_return;
        auto preferences = container->hold(localStorageProvider);
        auto grants = container->hold(capabilityGrantsRepositoryProvider);
        auto tools = container->hold(agentToolRegistryProvider);
        const AgentAccess agents = agentAccessOf(container->hold(agentRepositoryProvider));
        AgentPermissionsMigrator migrator(*grants, *tools, *preferences, agents.getAgents);
        // The chats load the grants as they open, possibly before these were written.
        if (co_await migrator.runIfNeeded() > 0 && container) co_await refreshCapabilityResolver(*container);
    } catch (...) {  // its flag stays unset, so it runs again at the next start
    }
}

QCoro::Task<> _runPath21Migration(QPointer<Container> container) {
    try {
        co_await nextTurn();
        if (!container) co_return;
        auto preferences = container->hold(localStorageProvider);
        auto groups = container->hold(agentGroupRepositoryProvider);
        auto teams = container->hold(teamRepositoryProvider);
        auto organisations = container->hold(organisationRepositoryProvider);
        AgentGroupMigrator migrator(*groups, *teams, *organisations, *preferences);
        co_await migrator.runIfNeeded();
    } catch (...) {  // its flag stays unset, so it runs again at the next start
    }
}

QCoro::Task<> _runPath21DMigration(QPointer<Container> container) {
    try {
        co_await nextTurn();
        if (!container) co_return;
        auto preferences = container->hold(localStorageProvider);
        auto agents = container->hold(agentRepositoryProvider);
        auto groups = container->hold(agentGroupRepositoryProvider);
        AgentContainerIdMigrator migrator(*agents, *groups, *preferences);
        co_await migrator.runIfNeeded();
    } catch (...) {  // its flag stays unset, so it runs again at the next start
    }
}

QCoro::Task<> _runStartupMigrations(QPointer<Container> container) {
    // Each task starts at once, so the four run interleaved.
    QCoro::Task<> permissions = _runPath20Migration(container);
    QCoro::Task<> groups = _runPath21Migration(container);
    QCoro::Task<> containerIds = _runPath21DMigration(container);
    QCoro::Task<> tools = _runAgentToolReconciliation(container);
    co_await std::move(permissions);
    co_await std::move(groups);
    co_await std::move(containerIds);
    co_await std::move(tools);
    if (container && !container->isDisposed()) keepMemoryMigrationRunning(*container);
}

QCoro::Task<> _runAgentToolReconciliation(QPointer<Container> container) {
    try {
        co_await nextTurn();
        if (!container) co_return;
        AgentToolReconciliationMigrator migrator(agentAccessOf(container->hold(agentRepositoryProvider)));
        co_await migrator.reconcile();
    } catch (...) {  // it runs again at every start
    }
}

} // namespace corvanell
