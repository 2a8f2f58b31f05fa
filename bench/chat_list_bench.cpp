// The chat screen with a long conversation: opening a chat of 10,000 stored
// messages to its first frame, and streaming a reply into it chunk by chunk.
// Runs the real screen (QML) over the real chat engine and a chat database
// in a throw-away home, offscreen with the software scene graph. Needs a
// D-Bus session with a keyring for the key settings:
//   dbus-run-session -- scripts/lib/with-keyring.sh build/bench/chat_list_bench
#include "core/di/container.h"
#include "app/root_view_services.h"
#include "core/di/engine_container.h"
#include "core/storage/chat_database.h"
#include "core/storage/local_storage_service.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/chat_notifier.h"
#include "features/chat/viewmodels/chat_screen_model.h"
#include "support/async.h"
#include "support/temp_home.h"
#include "ui_stall_meter.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <ctime>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <algorithm>

// Under `valgrind --tool=callgrind --instr-atstart=no` only the streamed
// chunks are counted (the set-up of 10,000 messages is not).
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

using namespace corvanell;

namespace {

constexpr int kMessages = 10000;
constexpr int kChunks = 500;

// One container over a throw-away home with an agent whose chat holds
// 10,000 stored messages.
struct World {
    test::TempHome home;
    Container container;
    QString agentId;

    World() {
        test::await(container.read(localStorageProvider).initialize());
        auto &db = container.read(chatDatabaseProvider);
        test::await(db.open());
        agentId = test::await(container.read(agentListProvider).createAgent(QStringLiteral("Bench"))).id;
        const ChatSession session = test::await(container.read(chatRepositoryProvider).getOrCreateSession(agentId));
        const QDateTime start = QDateTime::currentDateTime().addDays(-30);
        for (int i = 0; i < kMessages; ++i) {
            Message m;
            m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m.role = i % 2 ? MessageRole::agent : MessageRole::user;
            if (m.role == MessageRole::agent) m.agentId = agentId;
            m.timestamp = start.addSecs(i * 60);
            m.content = i % 2 ? QStringLiteral("Here is **what I found** about item %1.\n\n- first point\n- second "
                                               "point with `code`\n\nA closing paragraph of a few more words.")
                                    .arg(i)
                              : QStringLiteral("Question number %1: what about this?").arg(i);
            test::await(db.appendMessage(session.id, m));
        }
    }
    static World &get() {
        static World world;
        return world;
    }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The CPU time the UI thread spends synchronizing the scene and rendering
// it. Offscreen the basic loop runs both on the UI thread; the UI thread's
// own work per chunk is the rest, what it would still do on a threaded render
// loop. (With QSG_RENDER_LOOP=threaded the render thread does both: nothing
// is counted here and the chunk's CPU is the UI thread's own.)
struct FrameCosts {
    double sync = 0, render = 0, mark = 0;
    QList<QMetaObject::Connection> connections;
    explicit FrameCosts(QQuickWindow &window) {
        const auto on = [&](auto signal, auto fn) {
            connections << QObject::connect(
                &window, signal, &window,
                [fn] {
                    if (QThread::currentThread() == QCoreApplication::instance()->thread()) fn();
                },
                Qt::DirectConnection);
        };
        on(&QQuickWindow::beforeSynchronizing, [this] { mark = threadCpuMs(); });
        on(&QQuickWindow::afterSynchronizing, [this] { sync += threadCpuMs() - mark; });
        on(&QQuickWindow::beforeRendering, [this] { mark = threadCpuMs(); });
        on(&QQuickWindow::frameSwapped, [this] { render += threadCpuMs() - mark; });
    }
    ~FrameCosts() {
        for (const auto &c : connections) QObject::disconnect(c);
    }
};

// Waits, without spinning the processor, for the window's next frame.
void nextFrame(QQuickWindow &window) {
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    window.update();
    loop.exec();
}

// The chat screen of the agent in a window of its own.
struct Screen {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    ChatScreenModel *model = nullptr;

    explicit Screen(World &world) {
        setEngineContainer(engine, world.container);
        keepRootViewServices(world.container);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setIncubationController(window.incubationController());  // as the app's window gives its engine
        window.resize(1000, 760);
        window.show();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/features/chat/views/ChatScreen.qml")));
        root.reset(component.createWithInitialProperties({{QStringLiteral("agentId"), world.agentId}}));
        if (!root) qFatal("%s", qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        model = root->findChild<ChatScreenModel *>();
    }
    // Until the conversation is loaded and drawn.
    void waitForRows() {
        while (model->loading() || model->messages()->rowCount() == 0) {
            QEventLoop loop;
            QObject::connect(model, &ChatScreenModel::sessionChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        nextFrame(window);
    }
};

void BM_OpenChat10k(benchmark::State &state) {
    World &world = World::get();
    for (auto _ : state) {
        // A fresh engine reads the stored chat, as on the first visit after start-up.
        world.container.invalidate(chatProvider, world.agentId);
        QElapsedTimer timer;
        timer.start();
        Screen screen(world);
        screen.waitForRows();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows_built"] = screen.model->messages()->rowCount();
        state.counters["messages"] = screen.model->messages()->totalCount();
    }
}
BENCHMARK(BM_OpenChat10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Markdown of `length` characters: prose in paragraphs of about 600, or
// one fenced code block.
QString streamedReplyText(int length, bool code) {
    QString full;
    if (code) {
        full = QStringLiteral("```cpp\n");
        for (int n = 0; full.size() < length; ++n)
            full += QStringLiteral("    auto value%1 = compute(input[%1], options.scale * %1);  // step %1\n").arg(n);
        full.truncate(length);
        return full;
    }
    while (full.size() < length)
        full += QStringLiteral("A sentence of a streamed reply with **bold** words and `code` in it. ") +
                (full.size() % 600 < 80 ? QStringLiteral("\n\n") : QString());
    full.truncate(length);
    return full;
}

Message newReply(const QString &agentId) {
    Message reply;
    reply.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    reply.role = MessageRole::agent;
    reply.agentId = agentId;
    return reply;
}

// The streamed replies both stream benchmarks take: prose of three lengths
// and one long code block (length, code).
void streamedReplyCases(benchmark::internal::Benchmark *b) {
    b->Args({2000, 0})->Args({20000, 0})->Args({60000, 0})->Args({60000, 1});
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// A reply of `length` characters (prose, or one code block with the second
// argument 1) arrives in 500 chunks into the open chat; each chunk is handed
// to the screen (a hand-off, as the list makes one every 33 ms at most) and
// drawn before the next. The CPU time of the UI thread is what the hand-off
// costs; waiting for the frame does not count. Also the longest stall.
void BM_StreamReply(benchmark::State &state) {
    World &world = World::get();
    const int length = int(state.range(0));
    const bool code = state.range(1) == 1;
    Screen screen(world);
    screen.waitForRows();
    ChatMessageListModel &rows = *screen.model->messages();
    const QString full = streamedReplyText(length, code);
    FrameCosts frames(screen.window);
    double cpu = 0, sync = 0, render = 0, longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Message reply = newReply(world.agentId);
        reply.isTyping = true;
        const int row = rows.totalCount();
        rows.insertAt(row, reply);
        nextFrame(screen.window);
        reply.isTyping = false;
        state.ResumeTiming();
        CALLGRIND_START_INSTRUMENTATION;
        UiStallMeter meter;
        const double cpu0 = threadCpuMs(), sync0 = frames.sync, render0 = frames.render;
        for (int i = 1; i <= kChunks; ++i) {
            reply.content = full.left(qsizetype(length) * i / kChunks);
            rows.changeAt(row, reply);
            rows.flush();  // one update per frame at most: here, every chunk gets its frame
            nextFrame(screen.window);
        }
        cpu += threadCpuMs() - cpu0;
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        sync += frames.sync - sync0;
        render += frames.render - render0;
        CALLGRIND_STOP_INSTRUMENTATION;
        state.PauseTiming();
        rows.removeAt(row);
        nextFrame(screen.window);
        state.ResumeTiming();
    }
    state.counters["chunks"] = kChunks;
    const double chunks = double(state.iterations()) * kChunks;
    state.counters["cpu_ms_per_chunk"] = cpu / chunks;
    state.counters["sync_ms_per_chunk"] = sync / chunks;
    state.counters["render_ms_per_chunk"] = render / chunks;
    state.counters["ui_ms_per_chunk"] = (cpu - sync - render) / chunks;
    state.counters["longest_stall_ms"] = longest;
    state.SetLabel(code ? "one code block" : "prose");
}
BENCHMARK(BM_StreamReply)->Apply(streamedReplyCases);

// The same chunks without drawing: what the model and the bindings cost
// (the list row, the bubble and its last Markdown block) per chunk.
void BM_StreamReplyWithoutFrames(benchmark::State &state) {
    World &world = World::get();
    const int length = int(state.range(0));
    const bool code = state.range(1) == 1;
    Screen screen(world);
    screen.waitForRows();
    ChatMessageListModel &rows = *screen.model->messages();
    const QString full = streamedReplyText(length, code);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Message reply = newReply(world.agentId);
        const int row = rows.totalCount();
        rows.insertAt(row, reply);
        nextFrame(screen.window);
        state.ResumeTiming();
        CALLGRIND_START_INSTRUMENTATION;
        const double cpu0 = threadCpuMs();
        for (int i = 1; i <= kChunks; ++i) {
            reply.content = full.left(qsizetype(length) * i / kChunks);
            rows.changeAt(row, reply);
            rows.flush();
        }
        cpu += threadCpuMs() - cpu0;
        CALLGRIND_STOP_INSTRUMENTATION;
        state.PauseTiming();
        rows.removeAt(row);
        nextFrame(screen.window);
        state.ResumeTiming();
    }
    state.counters["chunks"] = kChunks;
    state.counters["cpu_ms_per_chunk"] = cpu / (double(state.iterations()) * kChunks);
    state.SetLabel(code ? "one code block" : "prose");
}
BENCHMARK(BM_StreamReplyWithoutFrames)->Apply(streamedReplyCases);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
