// Shows the root view on a real window system with the platform
// accessibility bridge on, for a checker that reads the controls through the
// accessibility bus (AT-SPI) from another process. Each line on standard
// input is a location to go to (for screens no button leads to). Runs until
// standard input ends or it is killed.
//
// With --chat it first starts the project's local backend, signs a new
// account up and in, adds the agent "Nova" and opens its chat (no model key:
// the offline mock answers). The first-run wizard is left unfinished, so the
// checker can go to it afterwards.
#include "core/auth/supabase_auth_service.h"
#include "app/root_view_services.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_config.h"
#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/session/services/session_bootstrap.h"
#include "support/async.h"
#include "support/local_backend.h"

#include <QGuiApplication>
#include <QUuid>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <unistd.h>
#include <QtQml/qqmlextensionplugin.h>

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

namespace {

using namespace corvanell;

// The agent's id, or "" (with the reason on the log) when a step failed.
QString signedInWithAnAgent(Container &container, test::LocalBackend &backend) {
    test::await(container.read(localStorageProvider).initialize());
    if (!backend.start({QStringLiteral("--password-iterations"), QStringLiteral("1000")})) {
        qWarning("local backend not started: %s", qPrintable(backend.errorText()));
        return {};
    }
    container.overrideWith(supabaseClientProvider, [&backend](Ref &ref) {
        return std::make_unique<SupabaseClient>(backend.url(), backend.anonKey(),
                                                std::make_unique<SecureSessionStorage>(), ref.read(clockProvider));
    });
    if (!test::await(SupabaseConfig::initialize(container))) {
        qWarning("the session client did not start");
        return {};
    }
    auto &auth = container.read(supabaseAuthProvider);
    const QString email = QStringLiteral("a11y%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!test::await(auth.signUp(email, QStringLiteral("secret1"))).ok ||
        !test::await(auth.signIn(email, QStringLiteral("secret1"))).ok) {
        qWarning("could not sign up and in");
        return {};
    }
    auto &bootstrap = container.read(sessionBootstrapProvider);
    test::spinUntil([&] { return !bootstrap.isBusy(); }, 20000);
    auto &agents = container.read(agentListProvider);
    Agent agent = test::await(agents.createAgent(QStringLiteral("Nova")));
    agent.onboardingComplete = true;
    test::await(agents.updateAgent(agent));
    return agent.id;
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("corvanell-a11y-probe"));
    corvanell::Container container;
    corvanell::test::LocalBackend backend;
    QString chatAgent;
    if (QCoreApplication::arguments().contains(QStringLiteral("--chat"))) {
        chatAgent = signedInWithAnAgent(container, backend);
        if (chatAgent.isEmpty()) return 2;
    }
    // Where the checker's presses lead, for its failure output.
    auto &router = container.read(corvanell::routerProvider);
    QObject::connect(&router, &corvanell::AppRouter::locationChanged, &router,
                     [&router] { qInfo("location: %s", qPrintable(router.location())); });
    QQmlApplicationEngine engine;
    corvanell::setEngineContainer(engine, container);
    corvanell::keepRootViewServices(container);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/app/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    if (!chatAgent.isEmpty()) router.go(QStringLiteral("/chat/") + chatAgent);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &router, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString location = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (!location.isEmpty()) router.go(location);
        }
    });
    const int status = QGuiApplication::exec();
    // The keyring is shared with the tests that run next: leave no session behind.
    if (!chatAgent.isEmpty()) corvanell::test::await(container.read(corvanell::supabaseAuthProvider).signOut());
    return status;
}
