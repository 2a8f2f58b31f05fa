// One session-bootstrap run on a first sign-in against the local backend,
// with a device holding 200 agents, 100 agent connections, 50 custom personas,
// 100 markdown skills and 500 skill grants: the run's total time and the
// longest stall of the event loop while it runs (target: under 50 ms).
#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_session_storage.h"
#include "core/platform/url_opener.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/session/services/session_bootstrap.h"

#include "support/async.h"
#include "support/local_backend.h"
#include "support/memory_session_storage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace corvanell;
using corvanell::test::MemorySessionStorage;

namespace {

// Fills a fresh preferences database with the device's data, signs a new user up and in, then
// times the session bootstrap from its creation until it has finished a run and is idle. Every
// iteration gets its own folder, client, container and account, while one local backend serves
// them all. Timing is paused for the seeding and the teardown, so the reported time is the run's.
// A zero-interval timer on the same event loop measures how long the loop goes without a turn.
class SilentOpener final : public UrlOpener {
public:
    // Reports success without opening anything, so the auth service can be built here without a
    // browser.
    bool open(const QUrl &) override { return true; }
};

QString jsonList(const QJsonArray &items) { return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)); }

void BM_FirstSignInRun(benchmark::State &state) {
    test::LocalBackend backend;
    if (!backend.start({QStringLiteral("--password-iterations"), QStringLiteral("1000")})) {
        state.SkipWithError(backend.errorText().toStdString().c_str());
        return;
    }
    // Kept outside the loop: the counter is the worst stall over all iterations, not a mean.
    double longestStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        SystemClock clock;
        SilentOpener opener;
        // The client and the opener are declared before the container, so they outlive it; the
        // auth factory below captures both by reference.
        SupabaseClient client(backend.url(), backend.anonKey(), std::make_unique<MemorySessionStorage>(), clock);
        test::await(client.initialize());
        auto container = std::make_unique<Container>();
        container->overrideWith(localStorageProvider, [&](Ref &) {
            return std::make_unique<LocalStorageService>(dir.path() + QStringLiteral("/preferences.db"));
        });
        container->overrideWith(supabaseAuthProvider,
                                [&](Ref &) { return std::make_unique<SupabaseAuthService>(client, opener); });
        auto &storage = container->read(localStorageProvider);
        test::await(storage.initialize());
        auto &store = container->read(jsonStoreProvider);
        QList<Agent> agents;
        for (int i = 0; i < 200; ++i)
            agents.append(Agent(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                QStringLiteral("Agent %1").arg(i), QDateTime::currentDateTime()));
        test::await(store.saveList(MockAgentRepository::kStorageKey, agents, &Agent::toJson));
        auto &personas = container->read(customPersonaRepositoryProvider);
        for (int i = 0; i < 50; ++i) {
            AgentPersona p;
            p.displayName = QStringLiteral("Persona %1").arg(i);
            p.voiceGuidance = QStringLiteral("calm and brief");
            p.exampleMessages = {QStringLiteral("hello")};
            test::await(personas.create(p));
        }
        QJsonArray connections;
        // A chain through the first 101 agents: i = 99 links agent 99 to agent 100, well inside
        // the 200 made above.
        for (int i = 0; i < 100; ++i)
            connections.append(QJsonObject{{"id", QStringLiteral("c%1").arg(i)},
                                           {"fromAgentId", agents[i].id},
                                           {"toAgentId", agents[i + 1].id}});
        test::await(storage.setString(QStringLiteral("repo.agent_connections.v1"), jsonList(connections)));
        QJsonArray skills;
        for (int i = 0; i < 100; ++i)
            skills.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"displayName", QStringLiteral("Skill %1").arg(i)},
                                      {"description", "d"}, {"body", "# body"}});
        test::await(storage.setString(QStringLiteral("agent_skills.custom.v1"), jsonList(skills)));
        QJsonObject grants;
        for (int i = 0; i < 100; ++i) {
            QJsonArray ids;
            // Five neighbouring skills per agent, wrapping at the end: agent 98 gets s98, s99, s0,
            // s1 and s2. With 100 agents that makes the 500 grants, and each id names a skill
            // stored above.
            for (int k = 0; k < 5; ++k) ids.append(QStringLiteral("s%1").arg((i + k) % 100));
            grants.insert(agents[i].id, ids);
        }
        test::await(storage.setString(QStringLiteral("agent_skills.grants.v1"),
                                      QString::fromUtf8(QJsonDocument(grants).toJson(QJsonDocument::Compact))));
        // The backend keeps running between iterations, so a random address gives each one a new
        // account and its sign-in is again a first one. The data is seeded before this point, so
        // it is already on the device when the user signs in.
        const QString email =
            QStringLiteral("b%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        auto &auth = container->read(supabaseAuthProvider);
        test::await(auth.signUp(email, QStringLiteral("secret1")));
        test::await(auth.signIn(email, QStringLiteral("secret1")));

        // The loop's ticks while the run goes: the longest gap is the stall.
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The gap since the previous tick in milliseconds; a handler that holds the loop for
            // 80 ms delays the next tick and shows up as about 80.
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        state.ResumeTiming();

        // Started before the bootstrap is created, so work done directly inside hold() counts
        // towards the first gap.
        sinceTick.start();
        ticker.start();
        auto bootstrap = container->hold(sessionBootstrapProvider);
        // A finished run alone is not enough: the wait goes on while the bootstrap is still busy,
        // for instance with a further run.
        test::spinUntil([&] { return bootstrap->finishedRuns() >= 1 && !bootstrap->isBusy(); }, 120000);
        ticker.stop();

        state.PauseTiming();
        longestStallMs = std::max(longestStallMs, stall);
        // Releases the hold before the container it came from is disposed of.
        bootstrap.reset();
        container->dispose();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStallMs;
}
// Wall time, because the run also waits for the backend, and processor time would leave those
// waits out.
BENCHMARK(BM_FirstSignInRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
