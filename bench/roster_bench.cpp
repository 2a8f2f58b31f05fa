// Opening the roster ("My agents") with 200 agents: the screen created over
// the real agent list in a throw-away home, until its first frame is drawn.
// A third of the agents have a photo (a 128 x 128 PNG, as the avatar picker
// stores it). Reports the median time to the first frame, to the frame that
// shows the pictures (the hero's and the avatars', decoded off the UI thread
// after the first frame), and the UI thread's stalls over both
// (bench/ui_stall_meter.h), the first open in the engine apart.
//
// Renderers: the software scene graph offscreen (default), or OpenGL through
// Mesa with CORVANELL_BENCH_GL=1 under an X server:
//   dbus-run-session -- scripts/lib/with-keyring.sh build/bench/roster_bench
//   CORVANELL_BENCH_GL=1 xvfb-run -a -s '-screen 0 1920x1080x24' build/bench/roster_bench
// CORVANELL_BENCH_SHOTS=<folder> also saves the screen it measures as PNGs.
#include "core/di/container.h"
#include "app/root_view_services.h"
#include "core/di/engine_container.h"
#include "core/storage/local_storage_service.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "support/async.h"
#include "support/temp_home.h"
#include "ui_stall_meter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <benchmark/benchmark.h>
#include <vector>

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

using namespace corvanell;
using corvanell::bench::UiStallMeter;
using corvanell::bench::UiStallTally;

namespace {

constexpr int kAgents = 200;

QString photo(int i) {
    QImage image(128, 128, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor::fromHsv(i * 37 % 360, 160, 200));
    p.setBrush(QColor::fromHsv(i * 91 % 360, 120, 240));
    p.drawEllipse(24, 16, 80, 80);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

struct World {
    test::TempHome home;
    Container container;

    World() {
        test::await(container.read(localStorageProvider).initialize());
        auto &agents = container.read(agentListProvider);
        test::spinUntil([&] { return !agents.state().isLoading(); }, 60000);
        const char *roles[] = {"", "executive-assistant", "researcher", "writer", "analyst"};
        const char *names[] = {"Atlas", "Sam", "Nova", "Iris", "Orion", "Mira", "Felix", "Juno", "Kai", "Luna"};
        for (int i = 0; i < kAgents; ++i) {
            const QString name = QStringLiteral("%1 %2").arg(QLatin1String(names[i % 10])).arg(i);
            const Agent a = test::await(agents.createAgent(name, QString(), QLatin1String(roles[i % 5])));
            if (i % 3 == 0) test::await(agents.setAvatarBytes(a.id, photo(i)));
        }
    }
};

World &theWorld() {
    static World world;
    return world;
}

void nextFrame(QQuickWindow &window) {
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    window.update();
    loop.exec();
}

// Lets the event loop sleep between looks until `done` holds (or 5 s pass).
template <class Done>
void waitAsleepUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// An avatar's photo is being decoded, through the visual tree (the rows
// belong to the list's model, not to the screen).
bool photoLoading(const QQuickItem *item) {
    if (item->objectName() == QLatin1String("photo") && item->property("loading").toBool()) return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), photoLoading);
}

// The hero's picture is ready (or the hero draws none), and no avatar's
// photo is still being decoded.
bool picturesReady(const QObject *root) {
    const auto *photo = root->findChild<QObject *>(QStringLiteral("heroPhoto"));
    const auto *image = photo ? photo->findChild<QObject *>(QStringLiteral("backdropImage")) : nullptr;
    if (image && image->property("status").toInt() != 1) return false;  // Image.Ready
    return !photoLoading(qobject_cast<const QQuickItem *>(root));
}

// The agent rows made, through the visual tree.
int countRows(const QQuickItem *item) {
    int n = item->objectName().startsWith(QLatin1String("agentRow_")) ? 1 : 0;
    for (const QQuickItem *child : item->childItems()) n += countRows(child);
    return n;
}

// The calling thread's processor time.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_OpenRoster(benchmark::State &state) {
    World &world = theWorld();
    QQmlEngine engine;
    setEngineContainer(engine, world.container);
    keepRootViewServices(world.container);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    engine.setIncubationController(window.incubationController());  // as the app's window gives its engine
    window.resize(1280, 800);
    window.show();
    nextFrame(window);
    // The app is showing when the roster opens: the theme and the controls'
    // style are made already.
    {
        QQmlComponent shell(&engine);
        shell.setData("import QtQuick\nimport QtQuick.Controls\nimport Corvanell.shared.qml\n"
                      "Label { text: \"Corvanell\"; color: Theme.ink }\n",
                      QUrl(QStringLiteral("qrc:/bench/Shell.qml")));
        std::unique_ptr<QObject> item(shell.create());
        if (!item) qFatal("%s", qPrintable(shell.errorString()));
        qobject_cast<QQuickItem *>(item.get())->setParentItem(window.contentItem());
        nextFrame(window);
    }
    // CORVANELL_BENCH_WARM_TEXT=1: the roster's fonts are loaded and drawn
    // once before it opens (what warming the app's text styles while it is
    // idle would save the first open).
    if (qEnvironmentVariableIntValue("CORVANELL_BENCH_WARM_TEXT")) {
        QQmlComponent warm(&engine);
        warm.setData("import QtQuick\nimport QtQuick.Controls\nimport Corvanell\n"
                     "Column {\n"
                     "  Label { text: \"ROSTER 0123456789\"; font.family: \"JetBrains Mono\"; font.pixelSize: 9; font.weight: Font.Medium }\n"
                     "  Label { text: \"RESTING\"; font.family: \"JetBrains Mono\"; font.pixelSize: 10 }\n"
                     "  Label { text: \"My agents\"; font.family: \"Fraunces\"; font.pixelSize: 44 }\n"
                     "  Label { text: \"Your team\"; font.pixelSize: 14 }\n"
                     "  Label { text: \"Atlas 0\"; font.pixelSize: 16; font.weight: Font.DemiBold }\n"
                     "  Text { text: \"S1\"; font: Theme.displayFont(Theme.agentInitialsFontSize(\"S1\", 56), 500, true, -1) }\n"
                     "}\n",
                     QUrl(QStringLiteral("qrc:/bench/Warm.qml")));
        std::unique_ptr<QObject> item(warm.create());
        if (!item) qFatal("%s", qPrintable(warm.errorString()));
        qobject_cast<QQuickItem *>(item.get())->setParentItem(window.contentItem());
        nextFrame(window);
    }
    nextFrame(window);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/app/qml/pages/AgentListScreen.qml")));
    if (component.isError()) qFatal("%s", qPrintable(component.errorString()));
    std::vector<double> times;
    std::vector<double> creates;
    std::vector<double> createCpus;
    std::vector<double> settled;
    UiStallTally stalls;
    double longestLater = 0;
    double firstLongest = 0;
    // CORVANELL_BENCH_TRACE=1: one line per open.
    const bool trace = qEnvironmentVariableIntValue("CORVANELL_BENCH_TRACE");
    int rows = 0;
    for (auto _ : state) {
        UiStallMeter meter;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> root;
        const double cpuBefore = threadCpuMs();
        meter.measure([&] {
            root.reset(component.create());
            if (!root) qFatal("%s", qPrintable(component.errorString()));
            auto *item = qobject_cast<QQuickItem *>(root.get());
            item->setParentItem(window.contentItem());
            item->setSize(window.size());
        });
        creates.push_back(double(timer.nsecsElapsed()) / 1e6);
        createCpus.push_back(threadCpuMs() - cpuBefore);
        nextFrame(window);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(times.back() / 1000.0);
        // Until the frame that shows the pictures (the hero's, the avatars').
        waitAsleepUntil([&] { return picturesReady(root.get()); });
        nextFrame(window);
        settled.push_back(double(timer.nsecsElapsed()) / 1e6);
        meter.stop();
        stalls.add(meter);
        if (times.size() > 1) longestLater = std::max(longestLater, meter.longestMs());
        else firstLongest = meter.longestMs();
        if (trace)
            std::fprintf(stderr,
                         "open %zu: created %.1f ms (UI thread CPU %.1f ms), first frame %.1f ms, settled %.1f ms, "
                         "longest stall %.1f ms\n",
                         times.size(), creates.back(), createCpus.back(), times.back(), settled.back(),
                         meter.longestMs());
        rows = countRows(qobject_cast<QQuickItem *>(root.get()));
        root.reset();
        nextFrame(window);
    }
    state.counters["agents"] = kAgents;
    state.counters["rows_made"] = rows;
    state.counters["median_ms"] = median(times);
    // The screen's creation alone, before its first frame.
    state.counters["create_ms"] = median(creates);
    // The same in the UI thread's own processor time (a busy machine adds
    // waits for a core to the wall time).
    state.counters["create_cpu_ms"] = median(createCpus);
    // To the frame with the pictures (the hero's and the avatars').
    state.counters["settled_ms"] = median(settled);
    stalls.report(state);
    // The first open makes the screen's types for the first time in this
    // engine; the later ones are what every other visit costs.
    state.counters["first_open_ms"] = times.empty() ? 0 : times.front();
    state.counters["first_longest_stall_ms"] = firstLongest;
    state.counters["later_longest_stall_ms"] = longestLater;
    state.SetLabel(qEnvironmentVariableIntValue("CORVANELL_BENCH_GL") ? "opengl" : "software");
}

// With CORVANELL_BENCH_SHOTS=<folder>: the roster's first frame at 1280 and
// 420 px wide, and after a scroll to the end, saved there as PNGs (to look at
// the screen the bench measures).
void saveShots(const QString &folder) {
    World &world = theWorld();
    QQmlEngine engine;
    setEngineContainer(engine, world.container);
    keepRootViewServices(world.container);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/app/qml/pages/AgentListScreen.qml")));
    if (component.isError()) qFatal("%s", qPrintable(component.errorString()));
    for (const int width : {1280, 420}) {
        QQuickWindow window;
        window.resize(width, 800);
        window.show();
        std::unique_ptr<QObject> root(component.create());
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        nextFrame(window);
        waitAsleepUntil([&] { return picturesReady(root.get()); });
        nextFrame(window);
        window.grabWindow().save(QStringLiteral("%1/roster_%2.png").arg(folder).arg(width));
        if (auto *flick = item->findChild<QQuickItem *>(QStringLiteral("rosterList"))) {
            flick->setProperty("contentY", flick->property("contentHeight").toReal() +
                                               flick->property("bottomMargin").toReal() - flick->height() +
                                               flick->property("originY").toReal());
            nextFrame(window);
            nextFrame(window);
            window.grabWindow().save(QStringLiteral("%1/roster_%2_end.png").arg(folder).arg(width));
        }
    }
}

BENCHMARK(BM_OpenRoster)->Name("Roster.open200")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIntValue("CORVANELL_BENCH_GL")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    } else {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QSG_RHI_BACKEND", "opengl");
    }
    QGuiApplication app(argc, argv);
    if (const QString shots = qEnvironmentVariable("CORVANELL_BENCH_SHOTS"); !shots.isEmpty()) saveShots(shots);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
