// Qt Quick Test runner for the QML module "Corvanell". Screenshots written
// by the tests land in $CORVANELL_BINARY_DIR/screenshots.
//
// The runner also starts the project's local backend and points the session
// client at it, so screens that sign up and sign in talk to a real server.
// Tests reach it through the `backend` context property.
#include "app/browser_view_host.h"
#include "app/root_view_services.h"
#include "app/view_network_policy.h"
#include "core/di/engine_container.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_config.h"
#include "core/platform/deep_link_source.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/clock.h"
#include "support/analytics_fixture.h"
#include "support/chat_fixture.h"
#include "support/chat_search_fixture.h"
#include "support/home_fixture.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/services/browser/browser_backend.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/session/services/session_bootstrap.h"
#include "features/workspace/services/audit_log_service.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/viewmodels/memory_screen_state.h"
#include "features/memory/viewmodels/agent_self_memory_notifier.h"
#include "shared/services/llm/llm_settings.h"
#include "support/async.h"
#include "support/local_backend.h"
#include "support/scripted_http_server.h"
#include "support/scripted_mcp_server.h"
#include "support/test_process.h"
#include "support/voice_fixture.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QDir>
#include <QUuid>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

using namespace corvanell;

// What QML tests may ask of the backend and the session.
class BackendHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    bool available() const { return m_available; }
    void setAvailable(bool on) { m_available = on; }

    // The newest e-mailed link of `type` ("signup", "recovery"), or "".
    Q_INVOKABLE QString waitForLink(const QString &type) const {
        return m_backend ? m_backend->waitForLink(type).toString() : QString();
    }
    // Hands a link to the app as if the system had opened it.
    Q_INVOKABLE void openLink(const QString &link) {
        m_container->read(deepLinkSourceProvider).deliver(QUrl(link));
    }
    // Creates an account (not yet confirmed, so nobody is signed in).
    Q_INVOKABLE bool signUp(const QString &email, const QString &password) {
        return test::await(m_container->read(supabaseAuthProvider).signUp(email, password)).ok;
    }
    Q_INVOKABLE bool signedIn() const { return m_container->read(supabaseAuthProvider).isAuthenticated(); }
    Q_INVOKABLE void signOut() { test::await(m_container->read(supabaseAuthProvider).signOut()); }
    // Signs a new account up and in, as a user who has been through the
    // first-run wizard; true when signed in.
    Q_INVOKABLE bool signUpAndIn() {
        auto &auth = (*m_container).read(supabaseAuthProvider);
        const QString email = QStringLiteral("q%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        const bool in = test::await(auth.signUp(email, QStringLiteral("secret1"))).ok &&
                        test::await(auth.signIn(email, QStringLiteral("secret1"))).ok;
        if (!in) return false;
        // The sign-in's bootstrap run may wipe an earlier user's data first.
        auto &bootstrap = (*m_container).read(sessionBootstrapProvider);
        test::spinUntil([&] { return !bootstrap.isBusy(); }, 20000);
        return test::await((*m_container).read(localStorageProvider).setBool(QStringLiteral("onboarding_complete"), true));
    }
    // Opens the preferences store (in the test's data folder) for screens
    // that read stored records, and empties the roster.
    Q_INVOKABLE void prepareAgents() {
        auto &storage = (*m_container).read(localStorageProvider);
        if (!storage.isInitialized()) test::await(storage.initialize());
        // The session bootstrap's runs merge cloud agents in: let them end first.
        auto &bootstrap = (*m_container).read(sessionBootstrapProvider);
        test::spinUntil([&] { return !bootstrap.isBusy(); }, 20000);
        test::await(storage.remove(MockAgentRepository::kStorageKey));
        (*m_container).invalidate(agentRepositoryProvider);
    }
    // Adds an agent with that status ("active", "idle", "error", "paused"); its id.
    Q_INVOKABLE QString addAgent(const QString &name, const QString &title, const QString &status, bool onboarded) {
        auto &list = (*m_container).read(agentListProvider);
        Agent agent = test::await(list.createAgent(name));
        if (!title.isEmpty()) agent.title = title;
        agent.status = enumFromName(agentStatusNames, QJsonValue(status), AgentStatus::idle);
        agent.onboardingComplete = onboarded;
        test::await(list.updateAgent(agent));
        return agent.id;
    }

    // Sets a stored agent's status ("active", "idle", "error", "paused").
    Q_INVOKABLE void setAgentStatus(const QString &agentId, const QString &status) {
        auto &list = (*m_container).read(agentListProvider);
        const auto *agents = list.state().value();
        if (!agents) return;
        // A copy: the update replaces the list this loop would read on.
        const QList<Agent> snapshot = *agents;
        for (Agent agent : snapshot) {
            if (agent.id != agentId) continue;
            agent.status = enumFromName(agentStatusNames, QJsonValue(status), AgentStatus::idle);
            test::await(list.updateAgent(agent));
            return;
        }
    }

    // Adds an active, onboarded agent with that role (the chat header's subtitle); its id.
    Q_INVOKABLE QString addAgentWithRole(const QString &name, const QString &role) {
        return addActiveAgent(name, role, std::nullopt);
    }

    // Adds an active, onboarded agent with no tools; its id. Its replies
    // stream (an agent with tools answers through the tool loop, whole).
    Q_INVOKABLE QString addAgentWithoutTools(const QString &name) {
        return addActiveAgent(name, QString(), QStringList());
    }

    // Stores (or, with an empty key, removes) a provider's key in the real
    // keyring through the settings; true once stored.
    Q_INVOKABLE bool setProviderKey(const QString &providerId, const QString &key) {
        auto &settings = (*m_container).read(llmSettingsNotifierProvider);
        test::spinUntil([&] { return !settings.state().isLoading; }, 10000);
        return test::await(settings.setProviderKey(providerId, key));
    }
    // Points a language-model service ("ANTHROPIC_BASE_URL", "OPENAI_BASE_URL")
    // at the runner's scripted server and queues one answer; `stall` never answers.
    Q_INVOKABLE void scriptLlmReply(const QString &baseUrlVariable, int status, const QString &body, bool stall) {
        if (!m_llm) {
            m_llm = std::make_unique<test::ScriptedHttpServer>();
            m_llm->listen();
        }
        qputenv(baseUrlVariable.toUtf8().constData(), m_llm->baseUrl().toString().toUtf8());
        auto response = test::ScriptedResponse::json(status, body.toUtf8());
        response.stall = stall;
        m_llm->enqueue(response);
    }
    // The provider's key as the keyring holds it ("" for none).
    Q_INVOKABLE QString providerKey(const QString &providerId) {
        return test::await(SecureStorageService().read(storageKeyForProvider(providerId))).value_or(QString());
    }
    // Waits until the session bootstrap has no run left (the wipe after a
    // sign-out, say).
    Q_INVOKABLE bool waitForBootstrap() {
        auto &bootstrap = (*m_container).read(sessionBootstrapProvider);
        return test::spinUntil([&] { return !bootstrap.isBusy(); }, 20000);
    }
    // Serves one HTML page on loopback; gives its address. A `held` page
    // never answers, so its load goes on until stopped.
    Q_INVOKABLE QString servePage(const QString &path, const QString &html, bool held = false) {
        if (!m_pages) {
            m_pages = std::make_unique<test::ScriptedHttpServer>();
            m_pages->listen();
        }
        auto response = test::ScriptedResponse::text(200, html.toUtf8(), "text/html; charset=utf-8");
        response.held = held;
        m_pages->route("GET", path.toUtf8(), response);
        return m_pages->baseUrl().toString() + path;
    }
    // Serves a page whose answer sets a cookie (`Set-Cookie: <cookie>`); its address.
    Q_INVOKABLE QString servePageSettingCookie(const QString &path, const QString &html, const QString &cookie) {
        const QString url = servePage(path, html);
        auto response = test::ScriptedResponse::text(200, html.toUtf8(), "text/html; charset=utf-8");
        response.headers.append({QByteArrayLiteral("Set-Cookie"), cookie.toUtf8()});
        m_pages->route("GET", path.toUtf8(), response);
        return url;
    }
    // The Cookie header of the newest request for `path` ("" for none).
    Q_INVOKABLE QString cookieSentFor(const QString &path) const {
        if (!m_pages) return {};
        const auto &requests = m_pages->requests();
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if (it->path == path.toUtf8()) return QString::fromUtf8(it->header("Cookie"));
        return {};
    }
    // What an agent's browser tools do: open a page ("" or the error text),
    // take a screenshot ("png" or the error text).
    Q_INVOKABLE QString agentNavigate(const QString &url) {
        const BrowserStatus result = test::await((*m_container).read(browserBackendProvider).navigate(url));
        return result.isOk() ? QString() : *result.error;
    }
    Q_INVOKABLE QString agentScreenshot() {
        const auto result = test::await((*m_container).read(browserBackendProvider).screenshot());
        return result.isOk() ? QStringLiteral("png") : *result.error;
    }
    Q_INVOKABLE int llmRequestCount() const { return m_llm ? int(m_llm->requests().size()) : 0; }
    // Forgets the scripted server (a stalled answer is dropped with it).
    Q_INVOKABLE void stopLlm() { m_llm.reset(); m_mcp.reset(); }
    // A loopback MCP server announcing `toolCount` tools ("tool_1"...); its
    // SSE address. A second call replaces the first server.
    Q_INVOKABLE QString startMcpServer(int toolCount) {
        m_mcp = std::make_unique<test::ScriptedMcpServer>();
        if (!m_mcp->listen()) return {};
        QList<QJsonObject> tools;
        for (int i = 1; i <= toolCount; ++i)
            tools << QJsonObject{{"name", QStringLiteral("tool_%1").arg(i)},
                                 {"description", QStringLiteral("Tool number %1").arg(i)},
                                 {"inputSchema", QJsonObject{{"type", "object"}}}};
        m_mcp->setTools(tools);
        return m_mcp->sseUrl();
    }
    // The bearer tokens the MCP server has been sent, in order ("" for none).
    Q_INVOKABLE QStringList mcpBearers() const {
        QStringList out;
        if (!m_mcp) return out;
        for (const auto &r : m_mcp->requestsOf("GET")) out << QString::fromUtf8(r.header("Authorization"));
        return out;
    }
    // A server's token as the keyring holds it ("" for none).
    Q_INVOKABLE QString mcpToken(const QString &id) {
        return test::await(SecureStorageService().read(QStringLiteral("mcp.") + id + QStringLiteral(".token")))
            .value_or(QString());
    }
    // The audit entries whose action starts with `prefix`, oldest first, as "action target".
    Q_INVOKABLE QStringList auditEntries(const QString &prefix) {
        QStringList out;
        for (const auto &e : (*m_container).read(auditLogServiceProvider).entries())
            if (e.action.startsWith(prefix)) out.prepend(e.action + QLatin1Char(' ') + e.target);
        return out;
    }
    // The stored custom roles: [{id, displayName, description, iconName, enabledTools, suggestedBoundaries}].
    Q_INVOKABLE QVariantList customRoles() {
        auto &list = (*m_container).read(customAgentRoleListProvider);
        test::await(list.reload());
        QVariantList out;
        for (const auto &r : *list.state().value())
            out.append(QVariantMap{{"id", r.id},
                                   {"displayName", r.displayName},
                                   {"description", r.description},
                                   {"iconName", r.iconName},
                                   {"enabledTools", r.enabledTools},
                                   {"suggestedBoundaries", r.suggestedBoundaries}});
        return out;
    }
    Q_INVOKABLE void clearCustomRoles() {
        auto &list = (*m_container).read(customAgentRoleListProvider);
        test::await(list.reload());
        const auto roles = *list.state().value();
        for (const auto &r : roles) test::await(list.deleteRole(r.id));
    }

    // Appends a note to the agent's self-notes and drops the screen's entry,
    // as the updater does after a reply (bucket: 0 voice … 3 role drift).
    Q_INVOKABLE void addSelfNote(const QString &agentId, int bucket, const QString &text, int count, bool pinned) {
        auto &repo = (*m_container).read(agentSelfMemoryRepositoryProvider);
        AgentSelfMemory m = test::await(repo.getMemory(agentId)).value_or(AgentSelfMemory{agentId, {}, {}});
        SelfNote n;
        n.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        n.bucket = SelfNoteBucket(bucket);
        n.text = text;
        n.observationCount = count;
        n.pinned = pinned;
        n.createdAt = n.updatedAt = QDateTime::currentDateTime();
        m.notes.append(n);
        test::await(repo.saveMemory(m));
        (*m_container).invalidate(agentSelfMemoryProvider, agentId);
    }
    // Adds a legacy memory entry ("system" for every agent) of type "fact".
    Q_INVOKABLE void addLegacyMemory(const QString &agentId, const QString &content) {
        test::await((*m_container).read(memoryProvider).addMemory(agentId, content, MemoryType::fact));
    }
    Q_INVOKABLE int legacyMemoryCount() { return int((*m_container).read(memoryProvider).entries().size()); }
    // Forgets the memory screen's kept choice of agent and search text.
    Q_INVOKABLE void resetMemoryScreen() { (*m_container).invalidate(memoryScreenStateProvider); }
    // -1 without a record, else how many notes it holds.
    Q_INVOKABLE int selfNoteCount(const QString &agentId) {
        const auto m = test::await((*m_container).read(agentSelfMemoryRepositoryProvider).getMemory(agentId));
        return m ? int(m->notes.size()) : -1;
    }

    test::LocalBackend *m_backend = nullptr;
    Container *m_container = nullptr;
    std::unique_ptr<test::ScriptedHttpServer> m_llm;
    std::unique_ptr<test::ScriptedMcpServer> m_mcp;
    std::unique_ptr<test::ScriptedHttpServer> m_pages;

private:
    // Creates the agent, active and onboarded, with `tools` when given
    // (else the new agent's own); its id.
    QString addActiveAgent(const QString &name, const QString &role, std::optional<QStringList> tools) {
        auto &list = (*m_container).read(agentListProvider);
        Agent agent = test::await(list.createAgent(name, role));
        agent.status = AgentStatus::active;
        agent.onboardingComplete = true;
        if (tools) agent.enabledTools = *tools;
        test::await(list.updateAgent(agent));
        return agent.id;
    }

    bool m_available = false;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() {
        m_container = std::make_unique<Container>();
        dashboardWidgetRegistryOverride(*m_container);  // as at start-up
        m_helper.m_container = m_container.get();
        m_chat.setContainer(m_container.get());
        m_chatSearch.setContainer(m_container.get());
        m_home.setContainer(m_container.get());
        m_voice.install(*m_container);
        // As at start-up, the preferences store is open before any view loads.
        test::await(m_container->read(localStorageProvider).initialize());
        if (m_backend.start({QStringLiteral("--password-iterations"), QStringLiteral("1000")})) {
            // The test keyring outlives each test process: every test file
            // starts signed out, whatever session an earlier one left there.
            test::await(SecureSessionStorage().clear());
            m_container->overrideWith(supabaseClientProvider, [this](Ref &ref) {
                return std::make_unique<SupabaseClient>(m_backend.url(), m_backend.anonKey(),
                                                        std::make_unique<SecureSessionStorage>(),
                                                        ref.read(clockProvider));
            });
            const bool ok = test::await(SupabaseConfig::initialize(*m_container));
            m_helper.setAvailable(ok);
            m_helper.m_backend = &m_backend;
            m_chat.setBackend(&m_backend);
        } else {
            qWarning("local backend not started: %s", qPrintable(m_backend.errorText()));
        }
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        // As at start-up: the views fetch nothing from the network.
        refuseViewNetworkAccess(*engine);
        // Each test file's engine sees the runner's one container.
        setEngineContainer(*engine, *m_container);
        keepRootViewServices(*m_container);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const QString dir = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) +
                            QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), dir);
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), &m_helper);
        engine->rootContext()->setContextProperty(QStringLiteral("analyticsFixture"), &m_analytics);
        engine->rootContext()->setContextProperty(QStringLiteral("chatFixture"), &m_chat);
        engine->rootContext()->setContextProperty(QStringLiteral("chatSearchFixture"), &m_chatSearch);
        engine->rootContext()->setContextProperty(QStringLiteral("homeFixture"), &m_home);
        engine->rootContext()->setContextProperty(QStringLiteral("voiceFixture"), &m_voice);
    }
    void cleanupTestCase() {
        m_helper.stopLlm();
        m_container->dispose();
        m_backend.stop();
    }

private:
    std::unique_ptr<Container> m_container;
    test::LocalBackend m_backend;
    BackendHelper m_helper;
    test::AnalyticsFixture m_analytics;
    test::ChatFixture m_chat;
    test::ChatSearchFixture m_chatSearch;
    test::HomeFixture m_home;
    test::VoiceFixture m_voice;
};

// The application object comes first: the setup below starts the backend.
int main(int argc, char **argv) {
    // The shared browser's engine (before the application object): no
    // sandbox, no GPU, and a start page off the network.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    if (qEnvironmentVariableIsEmpty("BROWSER_START_PAGE")) qputenv("BROWSER_START_PAGE", "about:blank");
    // A keyring service and a home of this program's own: the screens' test
    // files run as programs side by side.
    corvanell::test::TestProcess process;
    // As the app does: the engine itself loads with the first web view.
    corvanell::BrowserViewHost::prepareApplication();
    QGuiApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "corvanell_qml", nullptr, &setup);
}

#include "qml_test_main.moc"
