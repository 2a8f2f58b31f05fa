/*
 * Runs the app's start-up in temporary homes and checks what it shows, stores, logs and reports,
 * with replaced services or a local server where a step has to be held back or broken. A test
 * builds a Startup, awaits bootstrap() and, where work goes on in the background, spins the event
 * loop until the migrations or the session reach the expected state. Gates, servers and captured
 * pointers that the replacements use are declared before the Startup, so that they outlive it.
 * Stored flags are read through the running container.
 */
#include "app/first_frame_probe.h"
#include "app/startup.h"
#include "app/startup_plan.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_config.h"
#include "core/navigation/router_provider.h"
#include "core/observability/sentry_init.h"
#include "core/platform/single_instance.h"
#include "core/storage/local_storage_service.h"
#include "features/agent_teams/repositories/organisation_repository.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/automation/services/scheduler_service.h"
#include "features/memory/services/memory_migration_trigger.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QUuid>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <sys/stat.h>

namespace startup_test {

using namespace corvanell;

namespace {

// These texts must equal what the app writes, character for character: the line is looked up as a
// whole log line, and the flags are the preference keys under which finished migrations are
// recorded.
const QString kSchedulerLine = QStringLiteral("[INFO] [Scheduler] Scheduler bootstrapped with 0 timers");
const QString kFlag20 = QStringLiteral("path_20_migration_complete.v1");
const QString kFlag21 = QStringLiteral("path_21_migration_complete.v1");
const QString kFlag21D = QStringLiteral("path_21_d_container_id_migration.v1");

// Opens when told; lets a test hold the migrations mid-way.
class Gate : public QObject {
    Q_OBJECT
public:
    bool open = false;
    void release() {
        // Set before the signal goes out, so that a waiter resumed by it, and a call made later,
        // finds the gate open.
        open = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// The agent list as the migrations meet it: waits for a gate, or fails.
class ScriptedAgentRepository final : public AgentRepository {
public:
    // A null gate means that getAgents() does not wait; `fails` makes it throw instead of
    // returning an empty list.
    ScriptedAgentRepository(Gate *gate, bool fails) : m_gate(gate), m_fails(fails) {}
    // Counts requests on entry, while `answered` counts those that got past the gate, including
    // the ones that then throw. The difference is the number still waiting.
    int calls = 0;
    int answered = 0;
    QCoro::Task<QList<Agent>> getAgents() override {
        ++calls;
        // The flag is tested first because the signal is sent at the moment of release; a call
        // arriving after it would wait for a signal that has already gone.
        if (m_gate && !m_gate->open) co_await qCoro(m_gate.data(), &Gate::opened);
        ++answered;
        // Thrown after the count is raised, so a test can wait on `answered` for failing calls as
        // well.
        if (m_fails) throw std::runtime_error("agent store broken");
        co_return QList<Agent>{};
    }
    QCoro::Task<std::optional<Agent>> getAgent(QString) override { co_return std::nullopt; }
    QCoro::Task<Agent> createAgent(Agent agent) override { co_return agent; }
    QCoro::Task<Agent> updateAgent(Agent) override {
        throw std::runtime_error("Agent not found");
        // Not reached, but it makes this function a coroutine: the exception then travels in the
        // task to whoever awaits it, instead of leaving the call directly.
        co_return Agent{};
    }

private:
    // Turns null when the gate is destroyed, so a later call skips the wait instead of using a
    // dead object.
    QPointer<Gate> m_gate;
    bool m_fails;
};

class FailingOrganisations final : public OrganisationRepository {
public:
    using OrganisationRepository::OrganisationRepository;
    // Raised before the throw, so the test can tell that the store was asked even though nothing
    // comes back.
    int calls = 0;
    QCoro::Task<QList<QJsonObject>> getAll() override {
        ++calls;
        throw std::runtime_error("organisation store broken");
        co_return QList<QJsonObject>{};
    }
};

// Its message is the error text that the failed start is expected to log.
class FailingScheduler final : public SchedulerService {
public:
    QCoro::Task<> bootstrap() override {
        throw std::runtime_error("schedules unreadable");
        co_return;
    }
};

// An empty result means the flag has not been written, which the tests keep apart from a stored
// value.
std::optional<bool> flag(Startup &s, const QString &key) { return s.container()->read(localStorageProvider).getBool(key); }

} // namespace

class StartupTest : public test::TempHomeTest {};

// Start-up marks the steps of its plan (app/startup_plan.h), each once, in
// the plan's order: from the root view compiling to the root view shown.
TEST_F(StartupTest, RunsTheStepsOfItsPlanInThePlansOrder) {
    // The list may already hold marks from earlier starts in this process, so the comparison below
    // begins at this position.
    const qsizetype before = startupMarks().size();
    Startup startup;
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    ASSERT_NE(startup.rootWindow(), nullptr);
    QList<QByteArray> expected;
    // Both ends are included. The names come from the plan itself, so a step inserted between the
    // two is expected without a change here.
    for (int i = startupStepIndex("root-view-compiling"); i <= startupStepIndex("root-view-shown"); ++i)
        expected.append(QByteArray(kStartupPlan[i].name.data(), qsizetype(kStartupPlan[i].name.size())));
    // Without a minimum, an empty range would agree with an empty list of marks and the test would
    // prove nothing.
    ASSERT_GE(expected.size(), 3);
    EXPECT_EQ(startupMarks().mid(before), expected);
    // The migrations started with the view run on; let them end with the test.
    EXPECT_TRUE(test::spinUntil(
        [&] { return flag(startup, kFlag20) == true && flag(startup, kFlag21) == true && flag(startup, kFlag21D) == true; }));
}

TEST_F(StartupTest, FirstLaunchShowsTheWindowWithoutWaitingForTheMigrations) {
    test::LogCapture logs;
    Gate gate;
    // Stays null until the container builds the repository, hence the assertion before its first
    // use.
    ScriptedAgentRepository *agents = nullptr;
    Startup startup({.configureContainer = [&](Container &c) {
        c.overrideWith(agentRepositoryProvider, [&](Ref &) -> std::unique_ptr<AgentRepository> {
            auto repo = std::make_unique<ScriptedAgentRepository>(&gate, false);
            // Taken before ownership passes to the container with the returned pointer; it is
            // valid for as long as the container keeps the repository.
            agents = repo.get();
            return repo;
        });
    }});
    ASSERT_EQ(test::await(startup.bootstrap()), 0);

    QQuickWindow *window = startup.rootWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "Corvanell AI");
    bool framed = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    // Requested after the slot is connected, since a frame swapped earlier would not have been
    // counted.
    window->update();
    ASSERT_TRUE(test::spinUntil([&] { return framed; }));
    const QString shots = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(shots);
    window->grabWindow().save(shots + "/startup_first_frame.png");

    // The first frame is out while the migrations still wait for the agents.
    ASSERT_NE(agents, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return agents->calls == 3; }));
    // Three calls in and none answered shows that the migrations are held at the gate, not merely
    // that they have yet to begin.
    EXPECT_EQ(agents->answered, 0);
    EXPECT_FALSE(flag(startup, kFlag20).has_value());
    // The group migration needs no agents and finishes meanwhile.
    EXPECT_TRUE(test::spinUntil([&] { return flag(startup, kFlag21) == true; }));

    gate.release();
    // An optional used as a condition is true when it holds a value, so this waits until both
    // flags are written, whatever they say.
    ASSERT_TRUE(test::spinUntil([&] { return flag(startup, kFlag20) && flag(startup, kFlag21D); }));
    // Three migrations, then the memory migration's agent list once they ended.
    EXPECT_TRUE(test::spinUntil([&] { return agents->answered == 4; })) << agents->answered;

    // The stores, the scheduler and the tray came up in that order; offscreen
    // there is no tray, so the close button minimises.
    const QStringList lines = logs.lines();
    const auto scheduler = lines.indexOf(kSchedulerLine);
    // The end of the line is left open, so it is looked up by pattern, unlike the scheduler's
    // line, which has to match in full.
    const auto tray = lines.indexOf(QRegularExpression(R"(^\[WARN\] \[Tray\] Tray icon not available .*)"));
    ASSERT_GE(scheduler, 0) << lines.join('\n').toStdString();
    // A line that was not logged has index -1, so this fails for a missing tray line as well as
    // for a wrong order.
    EXPECT_GT(tray, scheduler);
    // close() returns false when the window refuses to close. The minimised state is awaited
    // because it may arrive later through the event loop.
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(test::spinUntil([&] { return window->windowStates() & Qt::WindowMinimized; }));
}

TEST_F(StartupTest, AFailingMigrationIsSilentAndStopsNothingElse) {
    // In the three expectations an empty optional means that the flag must stay unwritten, and
    // true means that the migration finished.
    struct Case { const char *name; bool agentsFail; bool organisationsFail; std::optional<bool> f20, f21, f21d; };
    const Case cases[] = {
        // Three migrations read the agents; the group migration does not.
        {"agent store throws", true, false, std::nullopt, true, std::nullopt},
        {"organisation store throws", false, true, true, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the flags written by the first from showing up in the
        // second.
        test::TempHome home;
        test::LogCapture logs;
        ScriptedAgentRepository *agents = nullptr;
        FailingOrganisations *organisations = nullptr;
        Startup startup({.configureContainer = [&](Container &container) {
            container.overrideWith(agentRepositoryProvider, [&](Ref &) -> std::unique_ptr<AgentRepository> {
                auto repo = std::make_unique<ScriptedAgentRepository>(nullptr, c.agentsFail);
                agents = repo.get();
                return repo;
            });
            // With the real store `organisations` stays null, and the wait below uses that to
            // choose what to look for.
            if (c.organisationsFail) {
                container.overrideWith(organisationRepositoryProvider, [&](Ref &ref) {
                    auto repo = std::make_unique<FailingOrganisations>(ref.read(localStorageProvider));
                    organisations = repo.get();
                    return repo;
                });
            }
        }});
        ASSERT_EQ(test::await(startup.bootstrap()), 0);
        ASSERT_NE(startup.rootWindow(), nullptr);
        // The baseline: after filtering, a line that appears later must have come from work still
        // running when bootstrap() returned.
        const QStringList linesAtFirstFrame = logs.lines();

        // All four ran to their end: three asked for the agents, one for the
        // organisations (or set its flag); the memory migration's agent list
        // may follow.
        ASSERT_TRUE(test::spinUntil([&] {
            // With the failing store its single call is the sign, since flag 21 is not written in
            // that case. With the real store the pointer is null and the flag is the sign.
            return agents && agents->answered >= 3 && (!organisations || organisations->calls == 1) &&
                   (organisations || flag(startup, kFlag21));
        }));
        // The counters rise before the exceptions are thrown, so pending events are run to let the
        // failures be handled before the flags and the log are read.
        test::drainEvents();
        EXPECT_EQ(flag(startup, kFlag20), c.f20);
        EXPECT_EQ(flag(startup, kFlag21), c.f21);
        EXPECT_EQ(flag(startup, kFlag21D), c.f21d);
        // No line from any migration beyond the permissions migration's own
        // progress note (the session bootstrap's first run, which starts from
        // the event loop, is no migration; the memory migration, which starts
        // after them, reports its outcome by design).
        const auto notMigration = [](const QString &line) {
            // The first two tags are excluded at INFO level and nowhere else, so a warning from
            // Path20Migrator still fails the comparison. The memory migration's lines are excluded
            // at whatever level they have.
            return line.startsWith("[INFO] [Path20Migrator] ") || line.startsWith("[INFO] [SessionBoot] ") ||
                   line.contains("] [MemoryMigration] ");
        };
        QStringList later = logs.lines();
        // Both lists pass through the same filter, because such lines can fall on either side of
        // the snapshot.
        later.removeIf(notMigration);
        QStringList atFirstFrame = linesAtFirstFrame;
        atFirstFrame.removeIf(notMigration);
        EXPECT_EQ(later, atFirstFrame);
        // Searches the unfiltered lines: both thrown messages contain "broken", so an error that
        // leaks out under an excluded tag is found too.
        for (const auto &line : logs.lines()) EXPECT_FALSE(line.contains("broken")) << line.toStdString();
    }
}

TEST_F(StartupTest, AFailedStoreOrSchedulerEndsStartUpWithAnErrorAndAReport) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
    // Pointing the reporter at the local server turns each report into a request that can be read
    // back. It runs across both cases and is stopped after the loop.
    auto options = crashReporterOptions();
    options.address = server.baseUrl().toString() + "/events";
    (void)test::await(startCrashReporting(options, []() -> QCoro::Task<int> { co_return 0; }));

    // `configure` breaks one part of the container before start-up uses it. An empty `error` means
    // that the logged error text is not compared.
    struct Case { const char *name; std::function<void(Container &)> configure; QString line; QString error; };
    const Case cases[] = {
        {"preferences store",
         // A second initialisation of the store is refused.
         [](Container &c) { test::await(c.read(localStorageProvider).initialize()); },
         "[ERROR] [Startup] Start-up failed: the preferences store could not be opened", {}},
        {"scheduler",
         [](Container &c) { c.overrideWith(schedulerServiceProvider, [](Ref &) { return std::make_unique<FailingScheduler>(); }); },
         "[ERROR] [Startup] Start-up failed: the scheduler could not start", "schedules unreadable"},
    };
    // A running total, because the server keeps its requests across cases: one is expected after
    // the first case and two after the second.
    int events = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::LogCapture logs;
        Startup startup({.configureContainer = c.configure});
        // The failure has to come back as an exit code, not as an exception, and no window may
        // have been made.
        EXPECT_EQ(test::await(startup.bootstrap()), kStartupFailedExitCode);
        EXPECT_EQ(startup.rootWindow(), nullptr);
        // back() needs a non-empty list. Taking the last entry also requires that nothing is
        // logged after the failure.
        ASSERT_FALSE(logs.entries().empty());
        EXPECT_EQ(logs.entries().back().line, c.line);
        if (!c.error.isEmpty()) { EXPECT_EQ(logs.entries().back().error, c.error); }
        ++events;
        // Checked without spinning the event loop, so the report must have arrived by the time
        // bootstrap() is done; a process that exits with the failure code would lose a later one.
        ASSERT_EQ(server.requests().size(), events);
        const auto event = QJsonDocument::fromJson(server.requests().back().body).object();
        EXPECT_EQ(event["level"].toString(), "fatal");
        EXPECT_EQ(event["exception"].toObject()["values"].toArray()[0].toObject()["mechanism"].toObject()["type"].toString(),
                  "startup");
    }
    // Stopped while the server still listens, so that later tests do not report to an address that
    // is gone.
    stopCrashReporting();
}

// A stored session and a hosted backend at the scripted server, for one test.
class StoredSessionStart {
public:
    // Must be built before the Startup and before the early keyring read, as both depend on what
    // is set here. The save is awaited so that the read finds the session complete.
    explicit StoredSessionStart(const QUrl &backend) {
        AuthSession session;
        session.refreshToken = QStringLiteral("rt-stored");
        session.user.id = QStringLiteral("u1");
        session.user.email = QStringLiteral("a@b.c");
        test::await(SecureSessionStorage().save(session));
        qputenv("SUPABASE_URL", backend.toString().toUtf8());
        qputenv("SUPABASE_ANON_KEY", "anon");
    }
    // The environment and the keyring would otherwise carry this user into the tests that follow.
    ~StoredSessionStart() {
        qunsetenv("SUPABASE_URL");
        qunsetenv("SUPABASE_ANON_KEY");
        test::await(SecureSessionStorage().clear());
    }
};

// A hosted backend that takes every connection and answers only when told.
class HeldBackend : public QObject {
public:
    HeldBackend() {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets << socket;
                // A request may arrive in pieces, so they are appended. Data from several
                // connections ends up in the same buffer.
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_received += socket->readAll(); });
            }
        });
    }
    // Without a port the system picks a free one, so url() is meaningful once this has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    const QByteArray &received() const { return m_received; }
    // Sends one and the same reply to each connection accepted so far, whether or not it has sent
    // a request; connections made later get nothing.
    void answer(int status, const QByteArray &json) {
        // The length is counted in bytes from the body itself, because the client relies on it to
        // know where the body ends.
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
        for (QTcpSocket *socket : std::as_const(m_sockets)) {
            socket->write(reply);
            // Closes after the pending bytes are written, so the reply is not cut off.
            socket->disconnectFromHost();
        }
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QByteArray m_received;
};

TEST_F(StartupTest, ASignedInStartShowsTheWindowWithoutWaitingForTheSessionRefresh) {
    HeldBackend backend;
    ASSERT_TRUE(backend.listen());
    StoredSessionStart stored(backend.url());

    // As `main` starts it: the stored session's keyring read begun first.
    Startup startup({.earlySessionRead = SecureSessionStorage::startEarlyRead()});
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    QQuickWindow *window = startup.rootWindow();
    ASSERT_NE(window, nullptr);
    AppRouter &router = startup.container()->read(routerProvider);
    // The starting location is recorded before the slot is connected, so the list holds the whole
    // path from here on, in order.
    QStringList locations{router.location()};
    QObject::connect(&router, &AppRouter::locationChanged, window, [&] { locations << router.location(); });
    bool framed = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { framed = true; });
    window->update();
    ASSERT_TRUE(test::spinUntil([&] { return framed; }));

    // The refresh went out and has no answer; the stored user is signed in.
    ASSERT_TRUE(test::spinUntil([&] { return backend.received().contains("\r\n\r\n"); }));
    // The blank line awaited above ends the request's headers, so the request line is complete at
    // this point.
    EXPECT_TRUE(backend.received().startsWith("POST /auth/v1/token?grant_type=refresh_token "));
    EXPECT_TRUE(startup.container()->read(supabaseClientProvider).currentUser().has_value());
    EXPECT_EQ(startup.container()->read(supabaseClientProvider).latestState().event, AuthChangeEvent::initialSession);
    // A single entry means that the start went straight to the wizard, with no passing visit to
    // "/welcome".
    EXPECT_EQ(locations, QStringList{"/onboarding"});

    // Only the refusal signs the user out.
    backend.answer(400, R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})");
    ASSERT_TRUE(test::spinUntil([&] { return !startup.container()->read(supabaseClientProvider).currentUser().has_value(); }));
    // A wait of its own, because the router may follow the sign-out a turn of the event loop
    // later.
    ASSERT_TRUE(test::spinUntil([&] { return locations.size() == 2; }));
    EXPECT_EQ(locations, (QStringList{"/onboarding", "/welcome"}));
    EXPECT_EQ(startup.container()->read(supabaseClientProvider).latestState().event, AuthChangeEvent::signedOut);
}

TEST_F(StartupTest, TheToolReconciliationAndTheScreensShareOneAgentStore) {
    {
        // The block ends this service before the Startup opens the same preferences, so the app
        // finds the agent as data saved by an earlier run.
        LocalStorageService preferences;
        test::await(preferences.initialize());
        // An agent of a built-in role that lacks the role's newer tools and
        // switched one of them off.
        test::await(preferences.setString(
            "repo.agents.v1",
            R"([{"id":"a1","name":"Scout","roleTemplateId":"researcher","enabledTools":["calculator"],)"
            R"("disabledTools":["web_search"]}])"));
    }
    Startup startup;
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    auto &agents = startup.container()->read(agentRepositoryProvider);
    // Asks the repository afresh on each call, so the wait below sees changes. The result is
    // dereferenced unchecked, which relies on "a1" having been stored above.
    const auto tools = [&] { return test::await(agents.getAgent("a1"))->enabledTools; };
    // The stored agent has one tool, so a second one shows that the reconciliation has written to
    // the store.
    ASSERT_TRUE(test::spinUntil([&] { return tools().size() > 1; }));
    EXPECT_FALSE(tools().contains("web_search"));
    EXPECT_TRUE(tools().contains("onenote_read_page"));
    // The roster state later screens read is the same store.
    auto &list = startup.container()->read(agentListProvider);
    // Asserted without a wait: the roster has to be loaded already once the reconciled tools can
    // be read.
    ASSERT_TRUE(list.state().value());
    EXPECT_EQ(list.state().value()->front().enabledTools, tools());
}


TEST_F(StartupTest, TheMemoryMigrationStartsOnceStartUpsMigrationsHaveEnded) {
    {
        LocalStorageService preferences;
        test::await(preferences.initialize());
        test::await(preferences.setString(
            "repo.agents.v1", R"([{"id":"a1","name":"Scout","roleTemplateId":"researcher","enabledTools":["calculator"]}])"));
    }
    Startup startup;
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    Container &container = *startup.container();
    // Start-up's own migrations have not run yet, and neither has this one.
    EXPECT_FALSE(container.exists(memoryMigrationTriggerProvider));
    // Polls exists() instead of calling read(), which would create the trigger itself and hide
    // whether start-up did.
    ASSERT_TRUE(test::spinUntil([&] { return container.exists(memoryMigrationTriggerProvider); }));
    // The agent list it follows is the reconciled roster.
    auto &list = container.read(agentListProvider);
    // The value is null until the list has loaded, and it is dereferenced right after.
    ASSERT_TRUE(test::spinUntil([&] { return list.state().value() != nullptr; }));
    EXPECT_TRUE(list.state().value()->front().enabledTools.contains("onenote_read_page"));
    // Signed out, the two seeded local memories cannot be written: the
    // migration ends partial and stays due.
    auto &trigger = container.read(memoryMigrationTriggerProvider);
    ASSERT_TRUE(test::spinUntil([&] { return trigger.result().has_value(); }));
    EXPECT_EQ(*trigger.result(), (MigrationResult{MigrationOutcome::partialFailure, 0, 2}));
    EXPECT_FALSE(container.read(memoryMigrationServiceProvider).isComplete());
    // A change of user drops it; it is made again at once.
    container.invalidateUserScope();
    // Nothing is spun in between, so the trigger must be back when invalidateUserScope() returns,
    // not a turn of the event loop later.
    EXPECT_TRUE(container.exists(memoryMigrationTriggerProvider));
    test::drainEvents();
}

TEST_F(StartupTest, DataFolderAndDatabaseFilesArePrivateAfterAFirstStart) {
    Startup startup(StartupOptions{});
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    // A write, so each database has its write-ahead log and shared-memory file.
    ASSERT_TRUE(test::await(startup.container()->read(localStorageProvider).setString("k", "v")));
    const QDir data(home.appDataPath());
    // lstat() looks at the entry itself and does not follow a link. The mask drops the file type,
    // so a regular file with mode 0100600 gives 0600. The structure starts zeroed, so a failed
    // call yields 0 and fails the comparison too.
    auto mode = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(data.path()), 0700u);
    const QStringList files = data.entryList(QDir::Files);
    for (const QString &db : {QStringLiteral("preferences.db"), QStringLiteral("corvanell_chat.db")})
        EXPECT_TRUE(files.contains(db)) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("preferences.db-wal")));
    EXPECT_TRUE(files.contains(QStringLiteral("preferences.db-shm")));
    // Covers the files found in the folder and not just the ones named above, so a database added
    // later with wider rights fails here. The name checks before it make sure that the list is not
    // empty.
    for (const QString &file : files) EXPECT_EQ(mode(data.filePath(file)), 0600u) << file.toStdString();
    test::drainEvents();  // the start-up migrations finish before the app goes
}

// Links other processes hand over before and while the app starts are
// handled once the deep-link handler is up, as are later ones.
TEST_F(StartupTest, LinksForwardedWhileStartingAreHandled) {
    test::LogCapture logs;
    // A random name keeps the claim from colliding with a running app or a parallel test run.
    const QString name = QStringLiteral("corvanell-test-") + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance instance;
    ASSERT_TRUE(instance.claim(name));
    const auto forward = [&](const char *link) {
        // Plays the second process: its claim fails because the name is taken, and it then hands
        // its link to the holder.
        SingleInstance other;
        EXPECT_FALSE(other.claim(name));
        EXPECT_TRUE(other.forward({QUrl(QString::fromLatin1(link))}));
    };
    forward("corvanell://auth-callback?token_hash=one");
    // The second link is sent while the container is being configured, the first having gone out
    // before the Startup existed; the third follows after bootstrap().
    Startup startup({.configureContainer = [&](Container &) { forward("corvanell://auth-callback?type=signup"); },
                     .singleInstance = &instance});
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    forward("corvanell://auth-callback?token_hash=three&type=Recovery");

    // Each link is faulty in a different way, so its own warning proves that it was handled: the
    // first has no type, the second no token_hash, and the third a type that is refused because of
    // its capital R. Their order is not checked.
    const auto handled = [&](const char *reason) {
        return logs.contains(QStringLiteral("[WARN] [DeepLink] Invalid auth callback: ") + QString::fromLatin1(reason));
    };
    EXPECT_TRUE(test::spinUntil([&] {
        return handled("Missing type query parameter.") && handled("Missing token_hash query parameter.") &&
               handled("Unknown auth callback type: Recovery");
    })) << logs.lines().join('\n').toStdString();
}

TEST_F(StartupTest, StoredAgentsGetTheirRolesToolsAndThePermissionsMigrationCompletes) {
    const AgentRoleTemplate role = *findAgentRoleTemplate(kPersonalAssistantRoleId);
    Agent agent(QStringLiteral("a1"), QStringLiteral("Ada"), QDateTime::fromMSecsSinceEpoch(0));
    agent.roleTemplateId = role.id;
    // Starting with no tools means that the ones found at the end must have come from the role.
    agent.enabledTools = {};
    {
        LocalStorageService before;
        test::await(before.initialize());
        OrderedJson list = OrderedJson::array({agent.toJson()});
        // Written under the repository's own key and in the agent's own JSON form, so that
        // start-up reads it like a roster it saved itself.
        ASSERT_TRUE(test::await(before.setString(MockAgentRepository::kStorageKey, toCompactText(list))));
    }
    test::LogCapture logs;
    Startup startup;
    ASSERT_EQ(test::await(startup.bootstrap()), 0);
    const QString line = QStringLiteral("[INFO] [AgentToolReconciler] reconciled 1 of 1 agents");
    // Waits for both, because the log line and the flag come from different migrations and either
    // may be last.
    ASSERT_TRUE(test::spinUntil([&] { return logs.lines().contains(line) && flag(startup, kFlag20) == true; }));
    // Read from the storage and not through the repository, which shows that the new tools were
    // saved and are not just held in memory.
    const auto stored = startup.container()->read(localStorageProvider).getString(MockAgentRepository::kStorageKey);
    ASSERT_TRUE(stored.has_value());
    const QJsonObject saved = QJsonDocument::fromJson(stored->toUtf8()).array().first().toObject();
    EXPECT_EQ(Agent::fromJson(saved).enabledTools, role.enabledTools);
}

} // namespace startup_test

#include "startup_test.moc"
