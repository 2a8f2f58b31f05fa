// The home dashboard's recompute after one analytics event (a chat turn
// recorded), with 10,000 usage records and 5,000 routing decisions stored:
// the usage log's change reaches the dashboard's widget state (mini stats,
// routing savings, spend alerts through the agents' budgets) synchronously
// on the UI thread. Reports the longest single stall ("max_stall_ms"); the
// target is under 16 ms, one frame. A second measure adds the save that the
// usage log queues for the next turn of the event loop.
//
// The third measure shows the home screen in a window and times every event
// the UI thread handles (each top-level delivery, the recorded turn itself
// among them) until the changed dashboard is on screen: "max_stall_ms" is the
// longest of them over all turns, "p95_stall_ms" the 95th percentile of each
// turn's longest; "max_frame_ms" and "median_frame_ms" are the UI thread's
// part of the frames (the window's update requests: polish and sync, and
// with the software renderer the drawing too). The renderer decides how much of the frame the UI thread
// does, so the bench runs under either:
//   build/bench/dashboard_bench                        software scene graph, offscreen
//   xvfb-run -a build/bench/dashboard_bench --renderer=opengl
//                                                      OpenGL (Mesa) on an X server
// The label names the graphics API, the render loop and the GL renderer.
#include "core/di/container.h"
#include "app/root_view_services.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/home/viewmodels/dashboard_layout_notifier.h"
#include "features/home/viewmodels/dashboard_widgets_model.h"
#include "features/home/viewmodels/home_screen_model.h"
#include "core/di/engine_container.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "ui_stall_meter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <benchmark/benchmark.h>

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

using namespace corvanell;

// Times each event the UI thread handles at the top level (not the events
// sent from inside another one): one such delivery is one stall of the UI.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (!m_watching || m_depth > 0 || QThread::currentThread() != thread())
            return QGuiApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        --m_depth;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        m_longest = std::max(m_longest, ms);
        // What the window handles itself is its frames (an update request, or
        // the timer that delivers one): polish, sync and, on the UI thread's
        // render loop, the drawing.
        if (receiver == m_window) m_longestFrame = std::max(m_longestFrame, ms);
        return handled;
    }
    void watch(bool on) { m_watching = on; m_longest = 0; m_longestFrame = 0; }
    void setWindow(QObject *window) { m_window = window; }
    double longest() const { return m_longest; }
    double longestFrame() const { return m_longestFrame; }

private:
    bool m_watching = false;
    QObject *m_window = nullptr;
    int m_depth = 0;
    double m_longest = 0;
    double m_longestFrame = 0;
};

namespace {

struct Dashboard {
    QTemporaryDir dir;
    Container container;
    QStringList agentIds;
    std::unique_ptr<DashboardWidgetsModel> widgets;
    std::unique_ptr<HomeScreenModel> home;

    // `withModels`: the widgets' and home screen's state objects of the
    // measures without a window (the window's screen makes its own).
    explicit Dashboard(bool withModels = true) {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<test::ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
        });
        dashboardWidgetRegistryOverride(container);
        test::await(container.read(localStorageProvider).initialize());
        const QDateTime now = container.read(clockProvider).now();

        // Twenty agents, each with a monthly and a daily cap.
        auto &agents = container.read(agentListProvider);
        for (int i = 0; i < 20; ++i) {
            const Agent a = test::await(agents.createAgent(QStringLiteral("Agent %1").arg(i)));
            test::await(agents.setCostLimit(a.id, 500.0));
            test::await(agents.setDailyCostLimit(a.id, 50.0));
            agentIds << a.id;
        }

        // 10,000 usage records over 90 days and 5,000 routing decisions this month.
        QList<UsageStat> usage;
        const QDateTime today(now.date(), QTime(0, 0));
        for (int i = 0; i < 10000; ++i)
            usage.append(UsageStat{agentIds[i % 20], today.addDays(-(i % 90)), 1, 1500, 0.02, 3, 0, 0});
        QList<RoutingDecision> routing;
        const char *models[] = {"claude-haiku-4-5", "claude-sonnet-4-6", "claude-opus-4-7"};
        for (int i = 0; i < 5000; ++i) {
            RoutingDecision d;
            d.agentId = agentIds[i % 20];
            d.timestamp = now.addSecs(-60 * (i % 13 * 24 * 60 / 13 + 1));
            d.originalModelId = QString::fromLatin1(models[2]);
            d.routedModelId = QString::fromLatin1(models[i % 3]);
            d.inputTokens = 1200;
            d.outputTokens = 300;
            d.actualCostUsd = 0.001 * (i % 3 + 1);
            d.counterfactualCostUsd = 0.004;
            routing.append(d);
        }
        auto &store = container.read(jsonStoreProvider);
        test::await(store.saveList(AnalyticsService::kUsageKey, usage, &UsageStat::toJson));
        test::await(store.saveList(AnalyticsService::kRoutingKey, routing, &RoutingDecision::toJson));

        auto &analytics = container.read(analyticsServiceProvider);
        test::spinUntil([&] { return analytics.isLoaded(); }, 60000);
        if (withModels) {
            widgets = std::make_unique<DashboardWidgetsModel>(container);
            home = std::make_unique<HomeScreenModel>(container);
            home->setWindowWidth(1280);
        }
        // The agents reach the budgets from the next turn of the event loop.
        test::spinUntil([&] { return container.read(agentBudgetsProvider).states().size() == 20; }, 60000);
        test::drainEvents(5);
    }
    ~Dashboard() {
        widgets.reset();
        home.reset();
        container.dispose();
    }
};

void report(benchmark::State &state, double maxMs) {
    state.counters["max_stall_ms"] = maxMs;
    state.counters["usage_records"] = 10000;
    state.counters["routing_decisions"] = 5000;
}

// One recorded turn and everything the dashboard recomputes on it.
void BM_DashboardRecomputePerAnalyticsEvent(benchmark::State &state) {
    Dashboard d;
    auto &analytics = d.container.read(analyticsServiceProvider);
    QElapsedTimer timer;
    double maxMs = 0;
    int i = 0;
    for (auto _ : state) {
        timer.start();
        analytics.recordMessage(d.agentIds[i++ % 20], TurnTokens{1200, 400, 0, 800});
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        maxMs = std::max(maxMs, ms);
        state.SetIterationTime(ms / 1000.0);
        benchmark::DoNotOptimize(d.widgets->spendText());
    }
    report(state, maxMs);
}

// The same, with the save queued for the next turn of the event loop.
void BM_DashboardRecomputeAndSavePerAnalyticsEvent(benchmark::State &state) {
    Dashboard d;
    auto &analytics = d.container.read(analyticsServiceProvider);
    QElapsedTimer timer;
    double maxMs = 0;
    int i = 0;
    for (auto _ : state) {
        timer.start();
        analytics.recordMessage(d.agentIds[i++ % 20], TurnTokens{1200, 400, 0, 800});
        test::drainEvents(1);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        maxMs = std::max(maxMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, maxMs);
}

// The home screen in a window of its own, the mini stats shown first so
// each recorded turn changes what is on screen.
struct HomeWindow {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    std::atomic<int> frames{0};
    QString glRenderer;

    explicit HomeWindow(Dashboard &d) {
        auto &layout = d.container.read(dashboardLayoutProvider);
        test::await(layout.setVisibility(QStringLiteral("mini-stats"), true));
        const auto &entries = layout.state().entries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].id == QLatin1String("mini-stats")) test::await(layout.reorder(i, 0));
        QObject::connect(&window, &QQuickWindow::sceneGraphInitialized, &window, [this] {
            if (QOpenGLContext *gl = QOpenGLContext::currentContext())
                glRenderer = QString::fromLatin1(reinterpret_cast<const char *>(gl->functions()->glGetString(GL_RENDERER)));
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; }, Qt::DirectConnection);
        setEngineContainer(engine, d.container);
        keepRootViewServices(d.container);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setIncubationController(window.incubationController());  // as the app's window gives its engine
        window.resize(1280, 900);
        window.show();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/features/home/views/HomeScreen.qml")));
        root.reset(component.create());
        if (!root) qFatal("%s", qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        test::spinUntil([&] { return frames > 0 && !glRendererPending(); }, 20000);
        test::drainEvents(5);
    }
    ~HomeWindow() { root.reset(); }
    bool glRendererPending() const {
        auto *ri = window.rendererInterface();
        return ri && ri->graphicsApi() == QSGRendererInterface::OpenGL && glRenderer.isEmpty();
    }
    // Runs the event loop until a frame after `before` is on screen (or two
    // seconds pass with none: nothing changed), then the events it queued.
    bool waitForFrameAfter(int before) {
        QEventLoop loop;
        // Emitted on the render thread under a threaded render loop.
        const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit,
                                              Qt::QueuedConnection);
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        if (frames <= before) loop.exec();
        QObject::disconnect(swapped);
        const bool drawn = frames > before;
        test::drainEvents(2);
        return drawn;
    }
    QString label() const {
        const auto api = window.rendererInterface() ? window.rendererInterface()->graphicsApi() : QSGRendererInterface::Unknown;
        QString text = api == QSGRendererInterface::Software ? QStringLiteral("software")
                     : api == QSGRendererInterface::OpenGL   ? QStringLiteral("opengl")
                                                             : QStringLiteral("api %1").arg(int(api));
        const QByteArray loop = qgetenv("QSG_RENDER_LOOP");
        text += QStringLiteral(", %1 loop").arg(loop.isEmpty() ? QStringLiteral("default") : QString::fromLatin1(loop));
        if (!glRenderer.isEmpty()) text += QStringLiteral(", ") + glRenderer;
        return text;
    }
};

// One recorded turn, delivered as an event, and everything the UI thread
// does until the changed dashboard is drawn.
void BM_HomeWindowStallPerAnalyticsEvent(benchmark::State &state) {
    auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
    Dashboard d(false);
    HomeWindow home(d);
    auto &analytics = d.container.read(analyticsServiceProvider);
    std::vector<double> stalls, frameStalls;
    int i = 0, drawn = 0;
    app->setWindow(&home.window);
    QObject poster;  // the recorded turn arrives as an event of its own
    UiStallMeter meter;  // every stretch of the UI thread over all turns, the saves included
    for (auto _ : state) {
        const int before = home.frames;
        app->watch(true);
        const QString agent = d.agentIds[i++ % 20];
        QMetaObject::invokeMethod(&poster, [&analytics, agent] {
            analytics.recordMessage(agent, TurnTokens{1200, 400, 0, 800});
        }, Qt::QueuedConnection);
        drawn += home.waitForFrameAfter(before) ? 1 : 0;
        const double ms = app->longest();
        frameStalls.push_back(app->longestFrame());
        app->watch(false);
        stalls.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(stalls.begin(), stalls.end());
    state.counters["max_stall_ms"] = stalls.empty() ? 0 : stalls.back();
    state.counters["p95_stall_ms"] = stalls.empty() ? 0 : stalls[std::min(stalls.size() - 1, stalls.size() * 95 / 100)];
    state.counters["median_stall_ms"] = stalls.empty() ? 0 : stalls[stalls.size() / 2];
    state.counters["turns_drawn"] = drawn;
    // The UI thread's part of drawing the changed dashboard.
    std::sort(frameStalls.begin(), frameStalls.end());
    state.counters["max_frame_ms"] = frameStalls.empty() ? 0 : frameStalls.back();
    state.counters["median_frame_ms"] = frameStalls.empty() ? 0 : frameStalls[frameStalls.size() / 2];
    test::await(analytics.whenWritten());
    meter.stop();
    meter.report(state);
    app->setWindow(nullptr);
    state.SetLabel(home.label().toStdString());
}

} // namespace

BENCHMARK(BM_HomeWindowStallPerAnalyticsEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DashboardRecomputePerAnalyticsEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DashboardRecomputeAndSavePerAnalyticsEvent)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// --renderer=software (the default): offscreen, the software scene graph.
// --renderer=opengl: the X server in $DISPLAY (xvfb-run), OpenGL through Mesa.
int main(int argc, char **argv) {
    QString renderer = QStringLiteral("software");
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--renderer=", 11) == 0) renderer = QString::fromLatin1(argv[i] + 11);
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (renderer == QLatin1String("software")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    } else if (renderer == QLatin1String("opengl")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "--renderer=opengl needs an X server: xvfb-run -a %s --renderer=opengl\n", argv[0]);
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    } else {
        std::fprintf(stderr, "unknown renderer %s (software, opengl)\n", qPrintable(renderer));
        return 2;
    }
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
