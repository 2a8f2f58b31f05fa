// The chat screen in a real window, the way a user meets it: a conversation
// of 10,000 stored messages of realistic sizes (long paragraphs, code
// blocks, tables), the model played by a scripted loopback server streaming
// server-sent events, through the chat engine, the screen's model and the
// list into QML. Every benchmark also meters the UI thread's stalls
// (longest, and how many over 16 ms).
//
//   send:   from pressing Send to the request reaching the model's server
//           (for this case and the first send, a server on a thread of its
//           own), and the frames the UI thread drew meanwhile;
//   open:   a fresh engine and screen to the first frame with rows (the
//           first visit after a start), and the screen made anew in a
//           running app (its QML engine and window up);
//   stream: a 60,000-character reply (prose, or one fenced code block) in
//           500 pieces: the UI thread's CPU per piece and per hand-off to
//           the screen (one every 33 ms at most), the longest stall;
//   memory: resident memory after the first and the tenth long reply;
//   first send after start: a new container over the same files, the
//           usage log (50,000 records, 5,000 routing decisions) not loaded;
//   analytics: the Analytics screen opened on a fresh start.
// The usage history is stored before anything reads it, so every reply
// above adds to it as a user's would.
//
// The window runs wherever Qt is pointed: by default offscreen with the
// software scene graph; OpenGL through Mesa under Xvfb:
//   QT_QPA_PLATFORM=xcb QSG_RHI_BACKEND=opengl LIBGL_ALWAYS_SOFTWARE=1
//   xvfb-run -a dbus-run-session -- scripts/lib/with-keyring.sh build/bench/chat_window_bench
#include "core/di/container.h"
#include "app/root_view_services.h"
#include "core/di/engine_container.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/record_log.h"
#include "core/utils/ordered_json.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/viewmodels/analytics_view_model.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/chat_notifier.h"
#include "features/chat/viewmodels/chat_screen_model.h"
#include "shared/services/llm/llm_settings.h"
#include "support/async.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "ui_stall_meter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

using namespace corvanell;

namespace {

constexpr int kMessages = 10000;
constexpr int kChunks = 500;
constexpr int kReplyLength = 60000;
// The usage history behind every reply (CORVANELL_BENCH_USAGE changes it).
const int kUsageRecords = qEnvironmentVariableIsSet("CORVANELL_BENCH_USAGE")
                              ? qEnvironmentVariableIntValue("CORVANELL_BENCH_USAGE")
                              : 50000;
const QString kAgent = QStringLiteral("a1");

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * 4096.0 / (1024.0 * 1024.0) : 0;
}

// The C heap in use (every arena), to tell heap growth from mappings of
// the graphics stack.
double heapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double median(QList<double> v) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Stored messages of the sizes people really keep: questions, long
// paragraphs, code blocks, tables, lists.
QString storedText(int i) {
    if (i % 2 == 0)
        return QStringLiteral("Question %1: how would you restructure the import step so that it streams the rows "
                              "instead of reading the whole file first? It is slow on big exports.")
            .arg(i);
    switch ((i / 2) % 4) {
    case 0:
        return QStringLiteral(
                   "Here is what I found about item %1. The import reads the whole file into memory before it "
                   "parses a single row, so a large export spends most of its time waiting on the disk and then "
                   "on the allocator. Reading it in pieces keeps the working set small and lets the parser start "
                   "at once.\n\nA second point: every row is validated twice, once while parsing and once while "
                   "storing. Moving the check into the parser removes the second pass and makes the errors point "
                   "at the line they came from, which the people who read them will appreciate.")
            .arg(i);
    case 1:
        return QStringLiteral(
                   "A sketch of the streaming reader:\n\n```cpp\nwhile (auto line = reader.next()) {\n    auto row "
                   "= parse(*line);\n    if (!row) { report(line->number, row.error()); continue; }\n    "
                   "store.append(std::move(*row));\n}\nstore.commit();\n```\n\nIt keeps one line in memory at a "
                   "time (%1).")
            .arg(i);
    case 2:
        return QStringLiteral(
                   "| step | before | after |\n|---|---|---|\n| read | 1.2 s | 0.1 s |\n| parse | 0.8 s | 0.8 s "
                   "|\n| validate | 0.5 s | 0.2 s |\n| store | 0.9 s | 0.9 s |\n\nThe totals for run %1 drop by "
                   "about forty per cent.")
            .arg(i);
    default:
        return QStringLiteral(
                   "The plan, in order:\n\n1. stream the file (%1)\n2. validate while parsing\n3. batch the "
                   "inserts in transactions of a thousand rows\n4. report progress every second\n\n- keep the old "
                   "path behind a flag for a release\n- measure both on the largest export we have")
            .arg(i);
    }
}

// A long reply: paragraphs with inline marks, or one fenced code block.
QString longReply(bool code, int length) {
    QString text;
    if (code) {
        text = QStringLiteral("```cpp\n");
        int n = 0;
        while (text.size() < length - 4)
            text += QStringLiteral("    auto value%1 = compute(input[%1], options.scale * %1);  // step %1\n").arg(n++);
        text.truncate(length - 4);
        text += QStringLiteral("\n```");
    } else {
        while (text.size() < length)
            text += QStringLiteral("A sentence of a streamed reply with **bold** words and `code` in it. ") +
                    (text.size() % 700 < 80 ? QStringLiteral("\n\n") : QString());
        text.truncate(length);
    }
    return text;
}

QList<QByteArray> ssePieces(const QString &text, int chunks) {
    QList<QByteArray> pieces;
    pieces << R"(data: {"type":"message_start","message":{"usage":{"input_tokens":10,"output_tokens":1}}})" "\n\n";
    for (int i = 0; i < chunks; ++i) {
        const qsizetype from = text.size() * i / chunks, to = text.size() * (i + 1) / chunks;
        QJsonObject delta{{"type", "text_delta"}, {"text", text.mid(from, to - from)}};
        QJsonObject event{{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}};
        pieces << "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }
    pieces << "data: {\"type\":\"message_stop\"}\n\n";
    return pieces;
}

// The model's scripted server on a thread of its own, for the send cases: a
// request is seen when it reaches the socket, not when the UI thread (busy
// drawing a frame, say) next gets to it, so "the request leaves" measures
// the app alone. Its replies are set before each send.
class OffThreadModelServer {
public:
    OffThreadModelServer() {
        m_thread.setObjectName(QStringLiteral("bench-model-server"));
        m_thread.start();
        QObject context;
        context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &context,
            [this] {
                m_server = new test::ScriptedHttpServer;
                if (!m_server->listen()) qFatal("the model server cannot listen");
                m_server->route("POST", "/v1/messages", [this](const test::RecordedRequest &) {
                    const QMutexLocker lock(&m_mutex);
                    return test::ScriptedResponse::sse(m_reply, m_delayMs);
                });
                QObject::connect(m_server, &test::ScriptedHttpServer::requestReceived,
                                 [this](const test::RecordedRequest &) {
                                     if (m_arrivedNs.load() < 0) m_arrivedNs.store(m_clock.nsecsElapsed());
                                     ++m_requests;
                                 });
                m_url = m_server->baseUrl().toString().toUtf8();
            },
            Qt::BlockingQueuedConnection);
        m_clock.start();
    }
    ~OffThreadModelServer() {
        QMetaObject::invokeMethod(m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QByteArray baseUrl() const { return m_url; }
    // The next replies' pieces, sent `delayMs` apart.
    void setReply(QList<QByteArray> pieces, int delayMs = 0) {
        const QMutexLocker lock(&m_mutex);
        m_reply = std::move(pieces);
        m_delayMs = delayMs;
    }
    int requests() const { return m_requests.load(); }
    // Starts a stopwatch; `arrivedMs` then gives when the next request arrived (-1: none yet).
    void startWatch() {
        m_arrivedNs.store(-1);
        m_startNs = m_clock.nsecsElapsed();
    }
    double arrivedMs() const {
        const qint64 at = m_arrivedNs.load();
        return at < 0 ? -1 : double(at - m_startNs) / 1e6;
    }

private:
    QThread m_thread;
    test::ScriptedHttpServer *m_server = nullptr;  // lives on m_thread
    QByteArray m_url;
    QMutex m_mutex;
    QList<QByteArray> m_reply;
    int m_delayMs = 0;
    QElapsedTimer m_clock;
    qint64 m_startNs = 0;
    std::atomic<qint64> m_arrivedNs{-1};
    std::atomic<int> m_requests{0};
};

// While alive, the model is asked at `url` (the address is read at each
// request, and by the warm-up of a chat that opens).
class ModelAddress {
public:
    explicit ModelAddress(const QByteArray &url) : m_old(qgetenv("ANTHROPIC_BASE_URL")) {
        qputenv("ANTHROPIC_BASE_URL", url);
    }
    ~ModelAddress() { qputenv("ANTHROPIC_BASE_URL", m_old); }

private:
    QByteArray m_old;
};

// One container over a throw-away home, an agent with a key, its chat of
// 10,000 stored messages, and the model's scripted server.
struct World {
    test::TempHome home;
    test::ScriptedHttpServer server;
    std::unique_ptr<Container> container = std::make_unique<Container>();
    QString sessionId;
    QList<QByteArray> nextReply;
    int nextDelayMs = 0;

    World() {
        server.listen();
        qputenv("ANTHROPIC_BASE_URL", server.baseUrl().toString().toUtf8());
        server.route("POST", "/v1/messages", [this](const test::RecordedRequest &) {
            return test::ScriptedResponse::sse(nextReply, nextDelayMs);
        });
        configure();
        auto &db = container->read(chatDatabaseProvider);
        // The usage history every reply adds to: usage and routing records
        // in the chat database file, before anything reads them.
        storeUsageHistory(db.filePath());
        Agent agent(kAgent, "Bench", QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        agent.modelId = "claude-haiku-4-5";
        agent.enabledTools = {};
        test::await(container->read(jsonStoreProvider).saveList(MockAgentRepository::kStorageKey, QList<Agent>{agent},
                                                               &Agent::toJson));
        auto &list = container->read(agentListProvider);
        test::spinUntil([&] { return list.state().hasValue(); });
        sessionId = test::await(container->read(chatRepositoryProvider).getOrCreateSession(kAgent)).id;
        const QDateTime start = QDateTime::currentDateTime().addDays(-30);
        for (int i = 0; i < kMessages; ++i) {
            Message m;
            m.id = QStringLiteral("m%1").arg(i);
            m.role = i % 2 ? MessageRole::agent : MessageRole::user;
            if (i % 2) m.agentId = kAgent;
            m.timestamp = start.addSecs(i * 60);
            m.content = storedText(i);
            test::await(db.appendMessage(sessionId, m));
        }
    }
    static World &get() {
        static World world;
        return world;
    }
    // A start of the app over the same files: a new container, its stores
    // opened as start-up opens them, the agents listed.
    void restart() {
        container->dispose();
        container = std::make_unique<Container>();
        configure();
        auto &list = container->read(agentListProvider);
        test::spinUntil([&] { return list.state().hasValue(); });
    }

private:
    void configure() {
        container->overrideWith(llmSettingsProvider, [](Ref &) {
            return std::make_unique<LlmSettings>(LlmSettings{{{"anthropic", "sk-bench"}}, false, {}});
        });
        test::await(container->read(localStorageProvider).initialize());
        test::await(container->read(chatDatabaseProvider).open());
    }
    // kUsageRecords usage records over the last 90 days (the agent's and
    // nineteen others') and the 5,000 routing decisions of the cap.
    static void storeUsageHistory(const QString &file) {
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        QList<QByteArray> usage, routing;
        for (int i = 0; i < kUsageRecords; ++i) {
            const QString agent = i % 20 ? QStringLiteral("other-%1").arg(i % 20) : kAgent;
            usage << toCompactText(UsageStat{agent, today.addDays(-(i % 90)), 1, 1500, 0.0002, 3, 0, 0}.toJson())
                         .toUtf8();
        }
        const char *models[] = {"claude-haiku-4-5", "claude-sonnet-4-6", "claude-opus-4-7"};
        for (int i = 0; i < int(AnalyticsService::kMaxRoutingDecisions); ++i) {
            RoutingDecision d;
            d.agentId = i % 20 ? QStringLiteral("other-%1").arg(i % 20) : kAgent;
            d.timestamp = QDateTime::currentDateTime().addSecs(-60 * (i % 500 + 1));
            d.originalModelId = QString::fromLatin1(models[2]);
            d.routedModelId = QString::fromLatin1(models[i % 3]);
            d.inputTokens = 1200;
            d.outputTokens = 300;
            d.actualCostUsd = 0.00001 * (i % 3 + 1);
            d.counterfactualCostUsd = 0.00004;
            routing << toCompactText(d.toJson()).toUtf8();
        }
        RecordLog log(file);
        test::await(log.run([usage, routing](QSqlDatabase &db) {
            RecordLog::append(db, AnalyticsService::kUsageTable, usage);
            RecordLog::append(db, AnalyticsService::kRoutingTable, routing);
            return true;
        }));
    }
};

// Gives `engine` the app's screens over `world`'s container, as the app's
// start-up does.
void serveApp(QQmlEngine &engine, World &world) {
    setEngineContainer(engine, *world.container);
    keepRootViewServices(*world.container);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

// The text items under `item` (only those shown, with `visible`).
int textItems(QQuickItem *item, bool visible) {
    if (visible && !item->isVisible()) return 0;
    int n = item->inherits("QQuickTextEdit") ? 1 : 0;
    for (QQuickItem *child : item->childItems()) n += textItems(child, visible);
    return n;
}

// Waits, without spinning the processor, for the window's next frame.
void nextFrame(QQuickWindow &window) {
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    window.update();
    loop.exec();
}

// When the first frame holding the rows of a chat's list is on screen:
// armed on the UI thread as the list model announces its rows (after the
// list made its rows for them), then the first scene sync after that (the
// render thread copies the scene while the UI thread waits) and that
// frame's swap are stamped on the render thread. The UI thread hears of a
// swap only when it next runs its queue, after whatever work it took up
// meanwhile; the stamp is when the frame was out.
class SwapClock {
public:
    // Stamps in the time of `timer` (a copy of it runs from the same start).
    SwapClock(QQuickWindow &window, const QElapsedTimer &timer) : m_stamps(std::make_shared<Stamps>()) {
        m_stamps->timer = timer;
        // The render thread's slots hold the stamps themselves, so a frame
        // swapped while this clock goes away writes into memory still alive.
        auto stamps = m_stamps;
        m_links << QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [stamps] {
            if (stamps->armed.load()) stamps->synced.store(true);
        }, Qt::DirectConnection);
        m_links << QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [stamps] {
            if (stamps->synced.load() && stamps->swapNs.load() < 0) stamps->swapNs.store(stamps->timer.nsecsElapsed());
        }, Qt::DirectConnection);
    }
    ~SwapClock() {
        for (const auto &link : std::as_const(m_links)) QObject::disconnect(link);
    }
    // Armed at the first reset or insert of `rows` that leaves it rows (at
    // once if it has them already).
    void armOn(QAbstractItemModel *rows) {
        const auto arm = [stamps = m_stamps, rows] {
            if (rows->rowCount() > 0) stamps->armed.store(true);
        };
        m_links << QObject::connect(rows, &QAbstractItemModel::modelReset, rows, arm);
        m_links << QObject::connect(rows, &QAbstractItemModel::rowsInserted, rows, arm);
        arm();
    }
    bool swapped() const { return m_stamps->swapNs.load() >= 0; }
    double swappedMs() const {
        if (!swapped())
            qFatal("no frame with the rows was drawn (armed %d, synced %d)", int(m_stamps->armed.load()),
                   int(m_stamps->synced.load()));
        return double(m_stamps->swapNs.load()) / 1e6;
    }

private:
    struct Stamps {
        QElapsedTimer timer;
        std::atomic<bool> armed{false};
        std::atomic<bool> synced{false};
        std::atomic<qint64> swapNs{-1};
    };
    std::shared_ptr<Stamps> m_stamps;
    QList<QMetaObject::Connection> m_links;
};

template <class Pred>
void waitFor(QObject *sender, Pred done, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Q_UNUSED(sender);
}

// The chat screen of the agent in a window of its own, inside the app's
// chrome (the bottom bar, frosted where the scene graph can blur).
const char kChatInChrome[] = R"(
import QtQuick
import Corvanell
import Corvanell.features.chat
PersistentBottomBarWrapper {
    id: chrome
    property string agentId
    router: QtObject {
        property string location: "/chat/" + chrome.agentId
        readonly property string path: location
        function go(l) {}
        function push(l) {}
    }
    ChatScreen { anchors.fill: parent; agentId: chrome.agentId }
}
)";

struct Screen {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    ChatScreenModel *model = nullptr;

    explicit Screen(World &world) {
        serveApp(engine, world);
        // The window's incubation controller, as the app's window gives its
        // engine: without one, what the list makes asynchronously (the rows
        // of its cache buffer) is made at once, before the next frame.
        engine.setIncubationController(window.incubationController());
        window.resize(1000, 760);
        window.show();
        QQmlComponent component(&engine);
        component.setData(kChatInChrome, QUrl(QStringLiteral("qrc:/bench/ChatInChrome.qml")));
        root.reset(component.createWithInitialProperties({{QStringLiteral("agentId"), kAgent}}));
        if (!root) qFatal("%s", qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        model = root->findChild<ChatScreenModel *>();
    }
    bool hasRows() const { return !model->loading() && model->messages()->rowCount() > 0; }
    void waitForRows() {
        waitFor(model, [this] { return hasRows() && !model->keysLoading(); });
        nextFrame(window);
    }
    // The window at rest, as a user finds it when they start to type: no
    // frame drawn for 250 ms (at most 5 s). A new window's first frames on
    // OpenGL through llvmpipe take 70-120 ms each (its shaders are built),
    // and a press during them waits for them.
    void waitUntilAtRest() {
        QElapsedTimer sinceFrame, total;
        sinceFrame.start();
        total.start();
        const auto drawn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
                                            [&] { sinceFrame.restart(); });
        waitFor(model, [&] { return sinceFrame.elapsed() >= 250 || total.elapsed() >= 5000; });
        QObject::disconnect(drawn);
    }
    // Sends `text` and waits for the turn to end (the reply stored, the
    // conversation's last activity set); gives the time until the request
    // reached the server.
    double sendAndWait(World &world, const QString &text) {
        const qsizetype before = world.server.requests().size();
        bool finished = false;
        auto &chat = world.container->read(chatProvider, kAgent);
        const auto link = QObject::connect(&chat, &ChatNotifier::sessionFieldsChanged, [&] { finished = true; });
        double leftMs = -1;
        QElapsedTimer t;
        const auto arrived = QObject::connect(&world.server, &test::ScriptedHttpServer::requestReceived,
                                              [&](const test::RecordedRequest &) {
                                                  if (leftMs < 0) leftMs = double(t.nsecsElapsed()) / 1e6;
                                              });
        t.start();
        if (!model->send(text)) qFatal("send refused");
        waitFor(model, [&] { return finished; });
        QObject::disconnect(link);
        QObject::disconnect(arrived);
        if (world.server.requests().size() == before) qFatal("no request");
        nextFrame(window);
        return leftMs;
    }
};

// What a send through the off-thread server saw: when the request arrived,
// and the frames the UI thread drew from the press until then (on the basic
// render loop each one is drawn on the UI thread, between the turn's steps).
struct SendSeen {
    double leftMs = -1;
    int frames = 0;
    double frameMs = 0;
};

// What a run of sends saw, reported as medians.
struct SendsSeen {
    QList<double> leaves, frames, frameMs;
    UiStallTally stalls;
    void add(const SendSeen &seen, const UiStallMeter &meter) {
        leaves << seen.leftMs;
        frames << seen.frames;
        frameMs << seen.frameMs;
        stalls.add(meter);
    }
    void report(benchmark::State &state) const {
        state.counters["request_leaves_ms_median"] = median(leaves);
        state.counters["frames_before_request_median"] = median(frames);
        state.counters["frame_ms_before_request_median"] = median(frameMs);
        stalls.reportMedian(state);
    }
};

// Sends `text` on `screen` with the model at `server`, waits for the turn to
// end (the reply stored, the conversation's last activity set).
SendSeen sendThrough(World &world, Screen &screen, OffThreadModelServer &server, const QString &text) {
    const int before = server.requests();
    bool finished = false;
    auto &chat = world.container->read(chatProvider, kAgent);
    const auto link = QObject::connect(&chat, &ChatNotifier::sessionFieldsChanged, [&] { finished = true; });
    SendSeen seen;
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 frameStart = -1;
    const auto frameBegins = QObject::connect(&screen.window, &QQuickWindow::beforeSynchronizing, &screen.window,
                                              [&] { frameStart = frameClock.nsecsElapsed(); }, Qt::DirectConnection);
    const auto frameEnds = QObject::connect(&screen.window, &QQuickWindow::frameSwapped, &screen.window, [&] {
        if (server.arrivedMs() >= 0 || frameStart < 0) return;
        ++seen.frames;
        seen.frameMs += double(frameClock.nsecsElapsed() - frameStart) / 1e6;
        frameStart = -1;
    }, Qt::DirectConnection);
    server.startWatch();
    if (!screen.model->send(text)) qFatal("send refused");
    waitFor(screen.model, [&] { return finished; });
    QObject::disconnect(link);
    QObject::disconnect(frameBegins);
    QObject::disconnect(frameEnds);
    if (server.requests() == before) qFatal("no request");
    seen.leftMs = server.arrivedMs();
    if (qEnvironmentVariableIsSet("CORVANELL_BENCH_VERBOSE")) fprintf(stderr, "send: request left after %.1f ms, %d frames before it\n", seen.leftMs, seen.frames);
    nextFrame(screen.window);
    return seen;
}

// Pressing Send in the 10,000-message chat: the time until the request
// leaves (reaches the loopback server) and the UI thread's stalls from the
// press until the short reply is drawn.
void BM_SendInLongChat(benchmark::State &state) {
    World &world = World::get();
    OffThreadModelServer server;
    const ModelAddress address(server.baseUrl());
    world.container->invalidate(chatProvider, kAgent);
    Screen screen(world);
    screen.waitForRows();
    server.setReply(ssePieces(QStringLiteral("Sure, noted."), 3));
    SendsSeen sends;
    for (auto _ : state) {
        UiStallMeter meter;
        const SendSeen seen =
            sendThrough(world, screen, server, QStringLiteral("One more question about the import step?"));
        meter.stop();
        sends.add(seen, meter);
        state.SetIterationTime(seen.leftMs / 1e3);
    }
    sends.report(state);
    state.counters["messages"] = screen.model->messages()->totalCount();
}
BENCHMARK(BM_SendInLongChat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// Opening the 10,000-message chat with a fresh engine (the first visit
// after a start): time to the first frame that shows rows.
void BM_OpenLongChat(benchmark::State &state) {
    World &world = World::get();
    QList<double> firstFrame;
    UiStallTally stalls;
    for (auto _ : state) {
        world.container->invalidate(chatProvider, kAgent);
        UiStallMeter meter;
        QElapsedTimer timer;
        timer.start();
        Screen screen(world);
        SwapClock swap(screen.window, timer);
        swap.armOn(screen.model->messages());
        waitFor(screen.model, [&] { return screen.hasRows(); });
        nextFrame(screen.window);
        for (int i = 0; i < 10 && !swap.swapped(); ++i) nextFrame(screen.window);
        const double ms = swap.swappedMs();
        meter.stop();
        firstFrame << ms;
        stalls.add(meter);
        state.SetIterationTime(ms / 1e3);
        state.counters["rows_built"] = screen.model->messages()->rowCount();
    }
    state.counters["first_frame_ms_median"] = median(firstFrame);
    stalls.reportMedian(state);
}
BENCHMARK(BM_OpenLongChat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Opening the 10,000-message chat in the running app: the engine and the
// window are up (another screen was shown before), the chat's engine is
// new (its first visit); time to the first frame that shows rows.
void BM_OpenLongChatInRunningApp(benchmark::State &state) {
    World &world = World::get();
    QQmlEngine engine;
    serveApp(engine, world);
    QQuickWindow window;
    engine.setIncubationController(window.incubationController());  // as the app's window gives its engine
    window.resize(1000, 760);
    window.show();
    QQmlComponent component(&engine);
    component.setData(kChatInChrome, QUrl(QStringLiteral("qrc:/bench/ChatInChrome.qml")));
    {  // the types loaded once, as any earlier screen of the app would have
        std::unique_ptr<QObject> warm(component.createWithInitialProperties({{QStringLiteral("agentId"), kAgent}}));
        nextFrame(window);
    }
    QList<double> firstFrame, heard, create;
    UiStallTally stalls;
    for (auto _ : state) {
        world.container->invalidate(chatProvider, kAgent);
        idleOnce();
        UiStallMeter meter;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> root;
        meter.measure([&] {  // making the screen, before its rows arrive
            root.reset(component.createWithInitialProperties({{QStringLiteral("agentId"), kAgent}}));
            if (!root) qFatal("%s", qPrintable(component.errorString()));
            auto *item = qobject_cast<QQuickItem *>(root.get());
            item->setParentItem(window.contentItem());
            item->setSize(window.size());
        });
        create << double(timer.nsecsElapsed()) / 1e6;
        auto *model = root->findChild<ChatScreenModel *>();
        SwapClock swap(window, timer);
        swap.armOn(model->messages());
        waitFor(model, [&] { return !model->loading() && model->messages()->rowCount() > 0; });
        const double rowsMs = double(timer.nsecsElapsed()) / 1e6;
        nextFrame(window);
        for (int i = 0; i < 10 && !swap.swapped(); ++i) nextFrame(window);
        heard << double(timer.nsecsElapsed()) / 1e6;
        const double ms = swap.swappedMs();
        meter.stop();
        if (qEnvironmentVariableIntValue("CORVANELL_BENCH_TRACE"))
            std::fprintf(stderr, "open in the running app: created %.1f ms, rows seen %.1f ms, first frame %.1f ms (heard %.1f ms)\n",
                         create.back(), rowsMs, ms, heard.back());
        firstFrame << ms;
        stalls.add(meter);
        state.SetIterationTime(ms / 1e3);
        state.counters["rows_built"] = model->messages()->rowCount();
        root.reset();
        nextFrame(window);
    }
    state.counters["first_frame_ms_median"] = median(firstFrame);
    state.counters["frame_heard_ms_median"] = median(heard);
    state.counters["create_screen_ms_median"] = median(create);
    stalls.reportMedian(state);
}
BENCHMARK(BM_OpenLongChatInRunningApp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The chrome of the running app, kept while pages come and go in it, as the
// router's stack places them.
const char kChrome[] = R"(
import QtQuick
import Corvanell
PersistentBottomBarWrapper {
    router: QtObject {
        property string location: "/chat/a1"
        readonly property string path: location
        function go(l) {}
        function push(l) {}
    }
    Item { objectName: "pageHost"; anchors.fill: parent }
}
)";

// Opening the 10,000-message chat as the app opens it: the window, its
// chrome and the engine (with the window's incubation controller, as the
// app's window gives its engine) stay; only the chat's page is made, in the
// chrome's page area. Time to the first frame with rows; the stalls are
// counted until then, and on while the engine is still making objects in
// the background. (The list asks for its cache buffer's rows only after a
// pause of its own, about 200 ms, so those rows are not among them.)
void BM_OpenLongChatInChrome(benchmark::State &state) {
    World &world = World::get();
    QQmlEngine engine;
    serveApp(engine, world);
    QQuickWindow window;
    engine.setIncubationController(window.incubationController());
    window.resize(1000, 760);
    window.show();
    QQmlComponent chromeComponent(&engine);
    chromeComponent.setData(kChrome, QUrl(QStringLiteral("qrc:/bench/Chrome.qml")));
    std::unique_ptr<QObject> chrome(chromeComponent.create());
    if (!chrome) qFatal("%s", qPrintable(chromeComponent.errorString()));
    auto *chromeItem = qobject_cast<QQuickItem *>(chrome.get());
    chromeItem->setParentItem(window.contentItem());
    chromeItem->setSize(window.size());
    auto *host = chrome->findChild<QQuickItem *>(QStringLiteral("pageHost"));
    if (!host) qFatal("no page host");
    QQmlComponent component(&engine);
    component.setData("import Corvanell.features.chat\nChatScreen {}\n", QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    const auto makePage = [&] {
        std::unique_ptr<QObject> page(component.createWithInitialProperties({{QStringLiteral("agentId"), kAgent}}));
        if (!page) qFatal("%s", qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(page.get());
        item->setParentItem(host);
        item->setSize(host->size());
        return page;
    };
    const auto incubating = [&] { return engine.incubationController()->incubatingObjectCount() > 0; };
    {  // the types loaded once, as any earlier visit would have
        auto warm = makePage();
        auto *model = warm->findChild<ChatScreenModel *>();
        waitFor(model, [&] { return !model->loading() && model->messages()->rowCount() > 0; });
        nextFrame(window);
        for (int i = 0; i < 100 && incubating(); ++i) nextFrame(window);
    }
    nextFrame(window);
    QList<double> firstFrame, heard, create, createCpu, settled;
    UiStallTally stalls;
    for (auto _ : state) {
        world.container->invalidate(chatProvider, kAgent);
        idleOnce();
        UiStallMeter meter;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> page;
        const double cpuBefore = threadCpuMs();
        meter.measure([&] { page = makePage(); });
        create << double(timer.nsecsElapsed()) / 1e6;
        createCpu << threadCpuMs() - cpuBefore;
        auto *model = page->findChild<ChatScreenModel *>();
        SwapClock swap(window, timer);
        swap.armOn(model->messages());
        waitFor(model, [&] { return !model->loading() && model->messages()->rowCount() > 0; });
        const double rowsMs = double(timer.nsecsElapsed()) / 1e6;
        nextFrame(window);
        for (int i = 0; i < 10 && !swap.swapped(); ++i) nextFrame(window);
        heard << double(timer.nsecsElapsed()) / 1e6;
        const double ms = swap.swappedMs();
        for (int i = 0; i < 100 && incubating(); ++i) nextFrame(window);
        settled << double(timer.nsecsElapsed()) / 1e6;
        meter.stop();
        firstFrame << ms;
        stalls.add(meter);
        state.SetIterationTime(ms / 1e3);
        if (qEnvironmentVariableIntValue("CORVANELL_BENCH_TRACE"))
            std::fprintf(stderr,
                         "open: created %.1f ms (UI thread CPU %.1f ms), rows seen %.1f ms, first frame %.1f ms "
                         "(heard %.1f ms), settled %.1f ms, longest stall %.1f ms\n",
                         create.back(), createCpu.back(), rowsMs, ms, heard.back(), settled.back(), meter.longestMs());
        if (const QString shots = qEnvironmentVariable("CORVANELL_BENCH_SHOTS"); !shots.isEmpty())
            window.grabWindow().save(shots + QStringLiteral("/chat_open.png"));
        page.reset();
        nextFrame(window);
    }
    state.counters["first_frame_ms_median"] = median(firstFrame);
    state.counters["frame_heard_ms_median"] = median(heard);
    state.counters["create_screen_ms_median"] = median(create);
    // The UI thread's own time in making the page: on a busy machine the
    // wall time above also holds the time the thread waited for a core.
    state.counters["create_screen_cpu_ms_median"] = median(createCpu);
    state.counters["settled_ms_median"] = median(settled);
    stalls.reportMedian(state);
}
BENCHMARK(BM_OpenLongChatInChrome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// A 60,000-character reply streamed in 500 pieces, 4 ms apart, by a server
// on a thread of its own (its timers and writes are not the app's): the UI
// thread's CPU per piece (SSE reading, the engine, the list, the blocks,
// and on the basic render loop the frames too), and per hand-off: the list
// hands a growing text to the screen at most every 33 ms, so each hand-off
// carries several pieces and is where the blocks are read, laid out and
// drawn. Also the frames drawn and the UI thread's longest stall.
void BM_StreamLongReply(benchmark::State &state) {
    World &world = World::get();
    const bool code = state.range(0) == 1;
    OffThreadModelServer server;
    const ModelAddress address(server.baseUrl());
    world.container->invalidate(chatProvider, kAgent);
    Screen screen(world);
    screen.waitForRows();
    server.setReply(ssePieces(longReply(code, kReplyLength), kChunks), 4);
    QList<double> perPiece, perHandOff, handOffCounts, frameCounts;
    UiStallTally stalls;
    for (auto _ : state) {
        int handOffs = 0, frames = 0;
        const auto handed = QObject::connect(screen.model->messages(), &ChatMessageListModel::messageTextChanged,
                                             [&] { ++handOffs; });
        const auto drawn = QObject::connect(&screen.window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        UiStallMeter meter;
        const double cpu0 = threadCpuMs();
        sendThrough(world, screen, server, QStringLiteral("Write it all out, please."));
        const double cpu = threadCpuMs() - cpu0;
        meter.stop();
        QObject::disconnect(handed);
        QObject::disconnect(drawn);
        perPiece << cpu / kChunks;
        perHandOff << cpu / std::max(1, handOffs);
        handOffCounts << handOffs;
        frameCounts << frames;
        stalls.add(meter);
    }
    state.SetLabel(code ? "one code block" : "prose");
    state.counters["ui_cpu_ms_per_piece_median"] = median(perPiece);
    state.counters["ui_cpu_ms_per_handoff_median"] = median(perHandOff);
    state.counters["handoffs_median"] = median(handOffCounts);
    state.counters["frames_median"] = median(frameCounts);
    stalls.reportMedian(state);
    state.counters["longest_stall_ms_max"] = stalls.longestMs();
}
BENCHMARK(BM_StreamLongReply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first send after a start, with the usage history stored: a new
// container over the same files (the usage log not yet loaded), the chat
// opened and its window at rest, then Send. The time until the request
// leaves, and the UI thread's stalls from the press until the reply is drawn
// and the turn's usage record is in the file (the log's load and save
// included).
void BM_FirstSendAfterStart(benchmark::State &state) {
    World &world = World::get();
    OffThreadModelServer server;
    const ModelAddress address(server.baseUrl());
    server.setReply(ssePieces(QStringLiteral("Sure, noted."), 3));
    SendsSeen sends;
    for (auto _ : state) {
        state.PauseTiming();
        world.restart();
        auto screen = std::make_unique<Screen>(world);
        screen->waitForRows();
        screen->waitUntilAtRest();
        if (world.container->read(analyticsServiceProvider).isLoaded())
            state.SkipWithError("usage log loaded before the first send");
        state.ResumeTiming();
        UiStallMeter meter;
        const SendSeen seen = sendThrough(world, *screen, server, QStringLiteral("First question after the start?"));
        test::await(world.container->read(analyticsServiceProvider).whenWritten());
        nextFrame(screen->window);
        meter.stop();
        if (!world.container->read(analyticsServiceProvider).isLoaded()) state.SkipWithError("usage log not loaded");
        sends.add(seen, meter);
        state.SetIterationTime(seen.leftMs / 1e3);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["usage_records"] = kUsageRecords;
    sends.report(state);
}
BENCHMARK(BM_FirstSendAfterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The Analytics screen inside the chrome, as the drawer opens it.
const char kAnalyticsInChrome[] = R"(
import QtQuick
import Corvanell
import Corvanell.features.analytics
PersistentBottomBarWrapper {
    router: QtObject {
        property string location: "/analytics"
        readonly property string path: location
        function go(l) {}
        function push(l) {}
    }
    AnalyticsScreen { anchors.fill: parent }
}
)";

// Opening the Analytics screen on a fresh start with the usage history
// stored: from creating the screen to the first frame with the stored
// totals, and the UI thread's stalls over that stretch.
void BM_OpenAnalyticsScreen(benchmark::State &state) {
    World &world = World::get();
    QList<double> shown;
    UiStallTally stalls;
    for (auto _ : state) {
        state.PauseTiming();
        world.restart();
        QQmlEngine engine;
        serveApp(engine, world);
        QQuickWindow window;
        engine.setIncubationController(window.incubationController());  // as the app's window gives its engine
        window.resize(1000, 760);
        window.show();
        nextFrame(window);
        QQmlComponent component(&engine);
        component.setData(kAnalyticsInChrome, QUrl(QStringLiteral("qrc:/bench/AnalyticsInChrome.qml")));
        state.ResumeTiming();
        UiStallMeter meter;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> root;
        meter.measure([&] {
            root.reset(component.create());
            if (!root) qFatal("%s", qPrintable(component.errorString()));
            auto *item = qobject_cast<QQuickItem *>(root.get());
            item->setParentItem(window.contentItem());
            item->setSize(window.size());
        });
        auto *vm = root->findChild<AnalyticsViewModel *>();
        if (!vm) qFatal("no analytics view model");
        auto &log = world.container->read(analyticsServiceProvider);
        waitFor(vm, [&] { return log.isLoaded() && vm->messagesText() != QLatin1String("0"); });
        nextFrame(window);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        meter.stop();
        shown << ms;
        stalls.add(meter);
        state.SetIterationTime(ms / 1e3);
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["usage_records"] = kUsageRecords;
    state.counters["until_shown_ms_median"] = median(shown);
    stalls.reportMedian(state);
}
BENCHMARK(BM_OpenAnalyticsScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten long replies (prose and code in turn) into a small chat: resident
// memory after the first and after the tenth, once the window has drawn.
void BM_MemoryOverLongReplies(benchmark::State &state) {
    World &world = World::get();
    world.container->invalidate(chatProvider, kAgent);
    Screen screen(world);
    screen.waitForRows();
    world.nextDelayMs = 1;
    const QList<QByteArray> prose = ssePieces(longReply(false, kReplyLength), 200);
    const QList<QByteArray> code = ssePieces(longReply(true, kReplyLength), 200);
    for (auto _ : state) {
        QList<double> rss, heap;
        UiStallTally stalls;
        for (int i = 0; i < 10; ++i) {
            world.nextReply = i % 2 ? code : prose;
            UiStallMeter meter;
            screen.sendAndWait(world, QStringLiteral("Another long one, please."));
            meter.stop();
            stalls.add(meter);
            nextFrame(screen.window);
            malloc_trim(0);
            rss << residentMb();
            heap << heapInUseMb();
            if (qEnvironmentVariableIsSet("CORVANELL_BENCH_VERBOSE"))
                qInfo("reply %d: resident %.1f MB, heap %.1f MB, text items %d, visible %d", i + 1, rss.last(),
                      heap.last(), textItems(screen.window.contentItem(), false),
                      textItems(screen.window.contentItem(), true));
        }
        state.counters["rss_after_1st_mb"] = rss.first();
        state.counters["rss_after_10th_mb"] = rss.last();
        state.counters["growth_1st_to_10th_mb"] = rss.last() - rss.first();
        state.counters["heap_growth_1st_to_10th_mb"] = heap.last() - heap.first();
        stalls.report(state);
    }
}
BENCHMARK(BM_MemoryOverLongReplies)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray renderer = qgetenv("CORVANELL_BENCH_RENDERER");
    if (renderer.isEmpty() && qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
