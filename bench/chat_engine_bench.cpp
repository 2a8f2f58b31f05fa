// The chat engine under a long conversation: a reply streamed in 500 pieces
// into a conversation of 5,000 messages (the cost of each piece: SSE reading,
// one row replaced, one row signal read back as a list model would), and
// opening a conversation of 10,000 stored messages (loading them and building
// the engine's state). The model is a scripted loopback server.
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/chat_notifier.h"
#include "shared/services/llm/llm_settings.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace corvanell;

namespace {

// A data folder, a loopback model server and a container wired to both, with one agent "a1" whose
// session holds the stored messages. Members are destroyed in reverse order, so the container goes
// before the server and the folder it uses.
struct World {
    QTemporaryDir dir;
    test::ScriptedHttpServer server;
    std::unique_ptr<Container> container;
    QString sessionId;

    explicit World(int storedMessages, int chunks) {
        // These variables are set before the container exists, so storage opened through it finds
        // the temporary folder instead of the user's own data. The server likewise has to listen
        // before its address can be passed on.
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        server.listen();
        qputenv("ANTHROPIC_BASE_URL", server.baseUrl().toString().toUtf8());
        // Each piece is one server-sent event, ended by the blank line that "\n\n" makes; without
        // it the reader would not see where an event stops. Piece 7 carries the text "word 7".
        // With 500 chunks the list holds 501 events, the last being message_stop.
        QList<QByteArray> pieces;
        for (int i = 0; i < chunks; ++i)
            pieces << QByteArray(R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"word )") +
                          QByteArray::number(i) + "\"}}\n\n";
        pieces << "data: {\"type\":\"message_stop\"}\n\n";
        server.route("POST", "/v1/messages", test::ScriptedResponse::sse(pieces));

        container = std::make_unique<Container>();
        // Overrides are registered before the first read, so that the services read below are
        // built on this fixed clock and these settings.
        container->overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<test::ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
        });
        container->overrideWith(llmSettingsProvider, [](Ref &) {
            return std::make_unique<LlmSettings>(LlmSettings{{{"anthropic", "sk-bench"}}, false, {}});
        });
        test::await(container->read(localStorageProvider).initialize());
        test::await(container->read(chatDatabaseProvider).open());
        Agent agent("a1", "Bench", QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        agent.modelId = "claude-haiku-4-5";
        agent.enabledTools = {};
        // The agent is saved before the agent list is first read, so that the list finds it when
        // it loads. The wait after that read lets the load finish before the session is created.
        test::await(container->read(jsonStoreProvider).saveList(MockAgentRepository::kStorageKey, QList<Agent>{agent},
                                                                &Agent::toJson));
        auto &list = container->read(agentListProvider);
        test::spinUntil([&] { return list.state().hasValue(); });

        auto &repo = container->read(chatRepositoryProvider);
        sessionId = test::await(repo.getOrCreateSession("a1")).id;
        auto &db = container->read(chatDatabaseProvider);
        // Messages alternate between user (even) and agent (odd), one second apart from 09:00, so
        // m3 is an agent message at 09:00:03. Even 10,000 of them end at 11:46:39 on the same day,
        // well before the fixed clock's date, which keeps new messages the latest.
        for (int i = 0; i < storedMessages; ++i) {
            Message m;
            m.id = QStringLiteral("m%1").arg(i);
            m.content = QStringLiteral("A stored message of ordinary length, number %1, with a little text.").arg(i);
            m.role = i % 2 ? MessageRole::agent : MessageRole::user;
            if (i % 2) m.agentId = QStringLiteral("a1");
            m.timestamp = QDateTime(QDate(2026, 11, 1), QTime(9, 0)).addSecs(i);
            test::await(db.appendMessage(sessionId, m));
        }
    }
    // Disposes the services while the server and the folder still exist.
    ~World() { container->dispose(); }
};

void BM_StreamIntoLongChat(benchmark::State &state) {
    const int chunks = 500;
    World w(int(state.range(0)), chunks);
    auto &chat = w.container->read(chatProvider, QStringLiteral("a1"));
    test::await(chat.ready());
    qint64 sink = 0;
    int changes = 0;
    // The handler captures local variables by reference, so they must outlive the sends below.
    // Summing the content sizes makes each signal cost a real read of the row, and the sum is used
    // after the loop so that the read is not optimised away.
    QObject::connect(&chat, &ChatNotifier::messageChanged, [&](int row) {
        sink += chat.state().messages.at(row).content.size();  // what a list model's data() reads
        ++changes;
    });
    for (auto _ : state) {
        changes = 0;
        const auto start = std::chrono::steady_clock::now();
        test::await(chat.sendMessage(QStringLiteral("Tell me a long story")));
        const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
        // The time for the whole send is shared over the chunks: 50 ms would give 50,000 / 500 =
        // 100 µs each, with the request's own set-up included. Both counters are overwritten on
        // each pass, so the report shows the last iteration's values.
        state.counters["per_chunk_us"] = elapsed.count() / chunks;
        state.counters["row_changes"] = changes;
    }
    benchmark::DoNotOptimize(sink);
}

void BM_OpenLongChat(benchmark::State &state) {
    // One chunk is enough here, since this benchmark sends no message.
    World w(int(state.range(0)), 1);
    // The repository and its session list are loaded once, as in the app.
    test::await(w.container->read(chatProvider, QStringLiteral("a1")).ready());
    for (auto _ : state) {
        // Invalidating makes the next read build a new engine, so the reference has to be taken
        // again on each pass; one kept from before would belong to the dropped engine.
        w.container->invalidate(chatProvider, QStringLiteral("a1"));
        auto &chat = w.container->read(chatProvider, QStringLiteral("a1"));
        test::await(chat.ready());
        // The newest page only; older pages are read as the list asks.
        if (chat.state().messages.isEmpty() || !chat.hasOlderMessages()) state.SkipWithError("no newest page");
    }
}

} // namespace

// The iterations share one conversation, which grows with every send, so the fixed count also
// limits how far it moves from 5,000 messages.
BENCHMARK(BM_StreamIntoLongChat)->Name("ChatEngine.stream500ChunksInto")->Arg(5'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenLongChat)->Name("ChatEngine.openChatOf")->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(10);
