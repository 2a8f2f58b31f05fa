#include "app/startup.h"
#include "core/observability/sentry_init.h"
#include "core/storage/local_storage_service.h"
#include "features/agent_teams/repositories/organisation_repository.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/automation/services/scheduler_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

using namespace corvanell;

namespace {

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
        open = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// The agent list as the migrations meet it: waits for a gate, or fails.
class ScriptedAgentRepository final : public AgentRepository {
public:
    ScriptedAgentRepository(Gate *gate, bool fails) : m_gate(gate), m_fails(fails) {}
    int calls = 0;
    int answered = 0;
    QCoro::Task<QList<Agent>> getAgents() override {
        ++calls;
        if (m_gate && !m_gate->open) co_await qCoro(m_gate.data(), &Gate::opened);
        ++answered;
        if (m_fails) throw std::runtime_error("agent store broken");
        co_return QList<Agent>{};
    }
    QCoro::Task<std::optional<Agent>> getAgent(QString) override { co_return std::nullopt; }
    QCoro::Task<Agent> createAgent(Agent agent) override { co_return agent; }
    QCoro::Task<Agent> updateAgent(Agent) override {
        throw std::runtime_error("Agent not found");
        co_return Agent{};
    }

private:
    QPointer<Gate> m_gate;
    bool m_fails;
};

class FailingOrganisations final : public OrganisationRepository {
public:
    using OrganisationRepository::OrganisationRepository;
    int calls = 0;
    QCoro::Task<QList<QJsonObject>> getAll() override {
        ++calls;
        throw std::runtime_error("organisation store broken");
        co_return QList<QJsonObject>{};
    }
};

class FailingScheduler final : public SchedulerService {
public:
    QCoro::Task<> bootstrap() override {
        throw std::runtime_error("schedules unreadable");
        co_return;
    }
};

std::optional<bool> flag(Startup &s, const QString &key) { return s.container()->read(localStorageProvider).getBool(key); }

} // namespace

class StartupTest : public test::TempHomeTest {};

TEST_F(StartupTest, FirstLaunchShowsTheWindowWithoutWaitingForTheMigrations) {
    test::LogCapture logs;
    Gate gate;
    ScriptedAgentRepository *agents = nullptr;
    Startup startup({.configureContainer = [&](Container &c) {
        c.overrideWith(agentRepositoryProvider, [&](Ref &) -> std::unique_ptr<AgentRepository> {
            auto repo = std::make_unique<ScriptedAgentRepository>(&gate, false);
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
    window->update();
    ASSERT_TRUE(test::spinUntil([&] { return framed; }));
    const QString shots = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(shots);
    window->grabWindow().save(shots + "/startup_first_frame.png");

    // The first frame is out while the migrations still wait for the agents.
    ASSERT_NE(agents, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return agents->calls == 3; }));
    EXPECT_EQ(agents->answered, 0);
    EXPECT_FALSE(flag(startup, kFlag20).has_value());
    // The group migration needs no agents and finishes meanwhile.
    EXPECT_TRUE(test::spinUntil([&] { return flag(startup, kFlag21) == true; }));

    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return flag(startup, kFlag20) && flag(startup, kFlag21D); }));
    EXPECT_EQ(agents->answered, 3);

    // The stores, the scheduler and the tray came up in that order; offscreen
    // there is no tray, so the close button minimises.
    const QStringList lines = logs.lines();
    const auto scheduler = lines.indexOf(kSchedulerLine);
    const auto tray = lines.indexOf(QRegularExpression(R"(^\[WARN\] \[Tray\] Tray icon not available .*)"));
    ASSERT_GE(scheduler, 0) << lines.join('\n').toStdString();
    EXPECT_GT(tray, scheduler);
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(test::spinUntil([&] { return window->windowStates() & Qt::WindowMinimized; }));
}

TEST_F(StartupTest, AFailingMigrationIsSilentAndStopsNothingElse) {
    struct Case { const char *name; bool agentsFail; bool organisationsFail; std::optional<bool> f20, f21, f21d; };
    const Case cases[] = {
        // Three migrations read the agents; the group migration does not.
        {"agent store throws", true, false, std::nullopt, true, std::nullopt},
        {"organisation store throws", false, true, true, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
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
        const QStringList linesAtFirstFrame = logs.lines();

        // All four ran to their end: three asked for the agents, one for the
        // organisations (or set its flag).
        ASSERT_TRUE(test::spinUntil([&] {
            return agents && agents->answered == 3 && (!organisations || organisations->calls == 1) &&
                   (organisations || flag(startup, kFlag21));
        }));
        test::drainEvents();
        EXPECT_EQ(flag(startup, kFlag20), c.f20);
        EXPECT_EQ(flag(startup, kFlag21), c.f21);
        EXPECT_EQ(flag(startup, kFlag21D), c.f21d);
        // No line from any migration.
        EXPECT_EQ(logs.lines(), linesAtFirstFrame);
        for (const auto &line : logs.lines()) EXPECT_FALSE(line.contains("broken")) << line.toStdString();
    }
}

TEST_F(StartupTest, AFailedStoreOrSchedulerEndsStartUpWithAnErrorAndAReport) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
    auto options = crashReporterOptions();
    options.address = server.baseUrl().toString() + "/events";
    (void)test::await(startCrashReporting(options, []() -> QCoro::Task<int> { co_return 0; }));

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
    int events = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::LogCapture logs;
        Startup startup({.configureContainer = c.configure});
        EXPECT_EQ(test::await(startup.bootstrap()), kStartupFailedExitCode);
        EXPECT_EQ(startup.rootWindow(), nullptr);
        ASSERT_FALSE(logs.entries().empty());
        EXPECT_EQ(logs.entries().back().line, c.line);
        if (!c.error.isEmpty()) { EXPECT_EQ(logs.entries().back().error, c.error); }
        ++events;
        ASSERT_EQ(server.requests().size(), events);
        const auto event = QJsonDocument::fromJson(server.requests().back().body).object();
        EXPECT_EQ(event["level"].toString(), "fatal");
        EXPECT_EQ(event["exception"].toObject()["values"].toArray()[0].toObject()["mechanism"].toObject()["type"].toString(),
                  "startup");
    }
    stopCrashReporting();
}

#include "startup_test.moc"
