// Start-up of the app against a bare Qt Quick Controls window (the reference,
// bench/startup/ReferenceWindow.qml), under the same conditions: offscreen,
// one private D-Bus session with its own unlocked keyring, one throw-away
// home, runs alternating app / reference. For each it measures the time from
// launch to the first frame, the peak resident memory and the resident
// memory a while later (settled), and reports the medians and the ratios
// app / reference ("*_x" counters).
//
// Two starts: signed out (no stored session), and signed in (a session of a
// user of the local backend stored before every run, refreshed by the app at
// start).
//
// Environment: CORVANELL_BENCH_RUNS (default 11), CORVANELL_BENCH_SETTLE_MS
// (default 5000), CORVANELL_BENCH_KEEP_HOME (keep the home folder and print it),
// CORVANELL_BENCH_APP (another build of the app to measure, an earlier one say;
// left in its build folder, since the app loads its modules, the keyring's
// among them, from beside itself: a copy elsewhere starts signed out),
// CORVANELL_BENCH_TIMELINE (the app also reports the medians of its start-up
// steps, "at_<step>_ms" from main; writing them costs a little),
// CORVANELL_BENCH_PLATFORM (the Qt platform both run on, "offscreen" by
// default: software rendering; "xcb" under Xvfb, with DISPLAY set, draws
// through OpenGL).
//
// The three set-ups start-up is measured on: four cores (taskset -c 0-3),
// one core (taskset -c 0), and OpenGL under Xvfb (xvfb-run -a with
// CORVANELL_BENCH_PLATFORM=xcb).
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/utils/clock.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace corvanell;

namespace {

constexpr int kFirstFrameTimeoutMs = 60'000;

QString appProgram() {
    const QString other = qEnvironmentVariable("CORVANELL_BENCH_APP");
    return other.isEmpty() ? QStringLiteral(CORVANELL_APP_EXE) : other;
}

int envInt(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Sample {
    double firstFrameMs = 0;
    double peakMiB = 0;
    double settledMiB = 0;
    // The app's start-up steps, when asked for: step -> ms from main.
    std::map<std::string, double> steps;
};

bool timelineWanted() { return qEnvironmentVariableIsSet("CORVANELL_BENCH_TIMELINE"); }

// "startup <ms> <step> ..." lines, as the app writes them.
std::map<std::string, double> parseTimeline(const QByteArray &text) {
    std::map<std::string, double> steps;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 3 || words[0] != "startup") continue;
        steps.emplace(words[2].toStdString(), words[1].toDouble());
    }
    return steps;
}

// VmHWM (peak) and VmRSS (now) of a running process, in MiB.
std::optional<std::pair<double, double>> memoryOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    double peak = -1, now = -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kib = [&] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024; };
        if (line.startsWith("VmHWM:")) peak = kib();
        if (line.startsWith("VmRSS:")) now = kib();
    }
    if (peak < 0 || now < 0) return std::nullopt;
    return std::make_pair(peak, now);
}

// Launches `program`, waits for its "first-frame" line, lets it run for the
// settle time and ends it. Throws a text on any failure.
Sample runOnce(const QString &program, const QProcessEnvironment &env, int settleMs, const QString &timelineFile = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setStandardErrorFile(timelineFile.isEmpty() ? QProcess::nullDevice() : timelineFile);
    Sample sample;
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(10'000)) throw std::runtime_error("could not start " + program.toStdString());
    QByteArray out;
    QDeadlineTimer deadline(kFirstFrameTimeoutMs);
    while (!out.contains("first-frame\n")) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            throw std::runtime_error(program.toStdString() + " showed no frame");
        out += process.readAllStandardOutput();
    }
    sample.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    if (process.waitForFinished(settleMs)) throw std::runtime_error(program.toStdString() + " ended early");
    const auto memory = memoryOf(process.processId());
    if (!memory) throw std::runtime_error("no memory figures for " + program.toStdString());
    sample.peakMiB = memory->first;
    sample.settledMiB = memory->second;
    process.terminate();
    if (!process.waitForFinished(5'000)) {
        process.kill();
        process.waitForFinished(5'000);
    }
    if (!timelineFile.isEmpty()) {
        QFile file(timelineFile);
        if (file.open(QIODevice::ReadOnly)) sample.steps = parseTimeline(file.readAll());
    }
    return sample;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The throw-away home, the local backend and a user of it, shared by every run.
class Setting {
public:
    Setting() {
        if (!m_home.isValid()) throw std::runtime_error("no temporary folder");
        if (qEnvironmentVariableIsSet("CORVANELL_BENCH_KEEP_HOME")) {
            m_home.setAutoRemove(false);
            std::fprintf(stderr, "home: %s\n", qPrintable(m_home.path()));
        }
        for (const char *dir : {"home", "config", "cache", "data", "tmp", "backend"}) QDir(m_home.path()).mkpath(dir);
        startBackend();
        m_env = QProcessEnvironment::systemEnvironment();
        const QString platform = qEnvironmentVariable("CORVANELL_BENCH_PLATFORM", QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (platform == QLatin1String("xcb")) m_env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        m_env.insert(QStringLiteral("HOME"), path("home"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        // The app's single-instance socket lives here, away from any other run.
        m_env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        m_env.insert(QStringLiteral("SUPABASE_URL"), m_url);
        m_env.insert(QStringLiteral("SUPABASE_ANON_KEY"), m_anonKey);
        m_env.insert(QStringLiteral("CORVANELL_FIRST_FRAME"), QStringLiteral("1"));
        m_env.remove(QStringLiteral("CRASH_REPORT_URL"));

        m_client = std::make_unique<SupabaseClient>(m_url, m_anonKey, sessionStorage(), m_clock);
        test::await(m_client->initialize());
        m_email = QStringLiteral("bench-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        test::await(m_client->signUp(m_email, password(), QStringLiteral("corvanell://auth-callback")));
    }
    ~Setting() {
        m_client.reset();
        if (m_backend.state() != QProcess::NotRunning) {
            m_backend.terminate();
            if (!m_backend.waitForFinished(5'000)) m_backend.kill();
            m_backend.waitForFinished(5'000);
        }
    }

    const QProcessEnvironment &environment() const { return m_env; }
    // The app's environment: with its start-up timeline when asked for.
    QProcessEnvironment appEnvironment() const {
        QProcessEnvironment env = m_env;
        if (timelineWanted()) env.insert(QStringLiteral("CORVANELL_STARTUP_TIMELINE"), QStringLiteral("1"));
        return env;
    }
    QString timelineFile() const { return timelineWanted() ? path("timeline.log") : QString(); }

    // A fresh session in the keyring for the next start, or none.
    void prepare(bool signedIn) {
        if (signedIn)
            test::await(m_client->signInWithPassword(m_email, password()));
        else
            test::await(sessionStorage()->clear());
    }

private:
    static QString password() { return QStringLiteral("bench-secret-1"); }
    // The app's own session storage: the secure store and, beside the app's
    // data, the marker that says whether a session is stored.
    std::unique_ptr<SecureSessionStorage> sessionStorage() const {
        return std::make_unique<SecureSessionStorage>(path("data") + QStringLiteral("/Corvanell"));
    }
    QString path(const char *name) const { return m_home.path() + QLatin1Char('/') + QLatin1String(name); }

    void startBackend() {
        const QString log = path("backend") + QStringLiteral("/out.log");
        m_backend.setProgram(QStringLiteral(CORVANELL_LOCALBACKEND_EXE));
        m_backend.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), path("backend"),
                                QStringLiteral("--password-iterations"), QStringLiteral("1000")});
        m_backend.setStandardOutputFile(log);
        m_backend.setStandardErrorFile(QProcess::nullDevice());
        m_backend.start();
        if (!m_backend.waitForStarted(10'000)) throw std::runtime_error("the local backend did not start");
        QDeadlineTimer deadline(20'000);
        while (m_url.isEmpty() || m_anonKey.isEmpty()) {
            if (deadline.hasExpired() || m_backend.state() == QProcess::NotRunning)
                throw std::runtime_error("the local backend gave no address");
            QThread::msleep(20);
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("url=")) m_url = QString::fromUtf8(line.mid(4).trimmed());
                if (line.startsWith("anon_key=")) m_anonKey = QString::fromUtf8(line.mid(9).trimmed());
            }
        }
    }

    QTemporaryDir m_home;
    QProcess m_backend;
    QString m_url;
    QString m_anonKey;
    QProcessEnvironment m_env;
    SystemClock m_clock;
    std::unique_ptr<SupabaseClient> m_client;
    QString m_email;
};

std::unique_ptr<Setting> g_setting;

Setting &setting() {
    if (!g_setting) g_setting = std::make_unique<Setting>();
    return *g_setting;
}

void startup(benchmark::State &state, bool signedIn) {
    const int settleMs = envInt("CORVANELL_BENCH_SETTLE_MS", 5'000);
    std::vector<Sample> app, reference;
    try {
        Setting &s = setting();
        // One unmeasured pair first: file-system caches, font caches.
        s.prepare(signedIn);
        runOnce(appProgram(), s.environment(), 500);
        runOnce(QStringLiteral(CORVANELL_REFERENCE_EXE), s.environment(), 500);
        for (auto _ : state) {
            s.prepare(signedIn);
            app.push_back(runOnce(appProgram(), s.appEnvironment(), settleMs, s.timelineFile()));
            reference.push_back(runOnce(QStringLiteral(CORVANELL_REFERENCE_EXE), s.environment(), settleMs));
            state.SetIterationTime(app.back().firstFrameMs / 1000);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const auto med = [](const std::vector<Sample> &samples, double Sample::*field) {
        std::vector<double> values;
        for (const auto &s : samples) values.push_back(s.*field);
        return median(values);
    };
    struct Figure { const char *name; double Sample::*field; const char *unit; };
    for (const Figure f : {Figure{"frame", &Sample::firstFrameMs, "ms"}, Figure{"peak", &Sample::peakMiB, "MiB"},
                           Figure{"settled", &Sample::settledMiB, "MiB"}}) {
        const double a = med(app, f.field), r = med(reference, f.field);
        state.counters[std::string("app_") + f.name + "_" + f.unit] = a;
        state.counters[std::string("ref_") + f.name + "_" + f.unit] = r;
        state.counters[std::string(f.name) + "_x"] = r > 0 ? a / r : 0;
    }
    std::map<std::string, std::vector<double>> steps;
    for (const Sample &sample : app)
        for (const auto &[step, ms] : sample.steps) steps[step].push_back(ms);
    for (const auto &[step, values] : steps) state.counters["at_" + step + "_ms"] = median(values);
}

} // namespace

int main(int argc, char **argv) {
    // Every run shares one private D-Bus session with an unlocked keyring of
    // its own: start again inside one.
    if (qEnvironmentVariableIsEmpty("CORVANELL_BENCH_PRIVATE_SESSION")) {
        setenv("CORVANELL_BENCH_PRIVATE_SESSION", "1", 1);
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--"),
                                 const_cast<char *>(CORVANELL_WITH_KEYRING), self};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("dbus-run-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int runs = envInt("CORVANELL_BENCH_RUNS", 11);
    for (const auto &[name, signedIn] : {std::pair{"startup/signed_out", false}, std::pair{"startup/signed_in", true}}) {
        benchmark::RegisterBenchmark(name, [signedIn = signedIn](benchmark::State &state) { startup(state, signedIn); })
            ->Iterations(runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setting.reset();
    return 0;
}
