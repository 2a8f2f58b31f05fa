/*
 * Checks crash reporting end to end: what a posted event contains, which crumbs lose their bodies,
 * and how captured errors, failed background work, std::terminate, qFatal and signals reach the
 * server. Cases that kill the process run in a child, which is this same program started again
 * with a filter naming the same test; CORVANELL_CRASH_CHILD tells that run to crash instead of
 * check. The parent owns the server and judges what the child left, a request or a record file.
 * The started reporter is process-wide, reachable through CrashReporter::current(), so a start in
 * the parent is followed by a stop.
 */
#include "core/observability/crash_reporter.h"
#include "core/observability/crash_signals.h"
#include "core/observability/sentry_init.h"
#include "core/utils/detach.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <csignal>
#include <thread>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace crash_reporter_test {

using namespace corvanell;

namespace {

// The message is the same for all crumbs, so they differ by category and data. Passing nullopt
// gives a crumb with no map, which is a different case from an empty map.
Breadcrumb crumb(const QString &category, std::optional<QVariantMap> data) {
    Breadcrumb b;
    b.category = category;
    b.message = QStringLiteral("GET /v1/things");
    b.data = std::move(data);
    return b;
}

// A body that is not a JSON object comes back as an empty object, so a malformed post shows up as
// failed field checks in the calling test.
QJsonObject body(const test::RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

// Runs this test program again as a child, in the given mode, and waits
// until it ended.
void runChild(QProcess &child, const char *test, const char *mode, const QString &address, const QString &record) {
    // Starts from the parent's environment because setProcessEnvironment replaces the whole set;
    // with just the three variables the child would lose settings such as its library search path.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANELL_CRASH_CHILD", mode);
    env.insert("CORVANELL_CRASH_RECORD", record);
    env.insert("CRASH_REPORT_URL", address);
    child.setProcessEnvironment(env);
    // The caller passes its own test name, so the child runs that one test. A name that matches
    // nothing would run no test and crash nothing.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CrashReporterTest.") + test});
    // Keeps this thread's event loop turning, where waitForFinished would block it. A child that
    // failed to start is NotRunning too, so how it ended is for the caller to check.
    ASSERT_TRUE(test::spinUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
}

// The options of the application, posting to `address` and keeping the
// crash record in the test's own folder when one is named.
CrashReporterOptions optionsFor(const QString &address) {
    // Used in both roles. In the child, runChild has set the record variable and the path follows
    // it; where the variable is empty or missing, the application's own path stays.
    auto options = crashReporterOptions();
    options.address = address;
    if (const auto record = qEnvironmentVariable("CORVANELL_CRASH_RECORD"); !record.isEmpty())
        options.crashRecordPath = record;
    return options;
}

// Deep enough to overflow any stack; the frames stay (each is used after
// the call), so the compiler cannot turn it into a loop.
__attribute__((noinline)) int recurse(volatile char *previous, long depth) {
    // volatile keeps the buffer and its accesses in place, so a call costs at least 4096 bytes of
    // stack. A stack of 8 MiB, for example, is gone after about 2000 calls.
    volatile char frame[4096];
    frame[0] = char(previous[0] + 1);
    frame[1] = frame[0];
    if (depth == 0) return frame[0];
    return recurse(frame, depth - 1) + frame[1];
}

// The text is taken by value because the coroutine goes on after the caller's temporary is gone.
// The one-millisecond wait makes the exception come from a resumed coroutine, after detach() has
// returned.
QCoro::Task<> failLater(QString text) {
    QTimer timer;
    timer.start(1);
    co_await timer;
    throw std::runtime_error(text.toStdString());
}

} // namespace

TEST(CrashReporterTest, BeforeBreadcrumbDropsBodiesOfHttpCrumbsOnly) {
    const QVariantMap full{{"url", "https://api.example.test/v1"},
                           {"request_body", "{\"secret\":1}"},
                           {"response_body", "{\"token\":\"t\"}"}};
    struct Case { const char *name; std::optional<Breadcrumb> in; std::optional<Breadcrumb> out; };
    // The navigation row carries the same body keys and keeps them, so the category decides, not
    // the key names. The last two rows cover a crumb without a map and no crumb at all.
    const Case cases[] = {
        {"http with bodies", crumb("http", full), crumb("http", QVariantMap{{"url", "https://api.example.test/v1"}})},
        {"navigation passes", crumb("navigation", full), crumb("navigation", full)},
        {"http without data passes", crumb("http", std::nullopt), crumb("http", std::nullopt)},
        {"absent stays absent", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = filterBreadcrumb(c.in);
        ASSERT_EQ(out.has_value(), c.out.has_value());
        // Both sides are absent here, since the assertion above made them agree, and there is
        // nothing to dereference.
        if (!out) continue;
        EXPECT_EQ(out->category, c.out->category);
        EXPECT_EQ(out->message, c.out->message);
        EXPECT_EQ(out->data, c.out->data);
        // The expected crumb is a separate object, so the time is compared with the input's:
        // filtering must keep the moment the crumb was recorded.
        EXPECT_EQ(out->timestamp, c.in->timestamp);
    }
    // The given crumb's map is untouched.
    const auto given = crumb("http", full);
    (void)filterBreadcrumb(given);
    // Copies of a QVariantMap share their data until one is written to, so the filter has to
    // remove the keys from a copy of its own.
    EXPECT_EQ(given.data, full);
}

TEST(CrashReporterTest, OptionsOfTheApplication) {
    // Has to exist before crashReporterOptions() runs, because the default record path checked
    // below lies in this home's data folder.
    test::TempHome home;
    qputenv("CRASH_REPORT_URL", "http://127.0.0.1:9/events");
    const auto options = crashReporterOptions();
    EXPECT_EQ(options.address, "http://127.0.0.1:9/events");
    EXPECT_TRUE(crashReportingEnabled());
    EXPECT_EQ(options.environment, "development");
    EXPECT_DOUBLE_EQ(options.tracesSampleRate, 0.1);
    EXPECT_DOUBLE_EQ(options.sampleRate, 1.0);
    ASSERT_TRUE(options.beforeBreadcrumb);
    EXPECT_EQ(options.crashRecordPath, home.appDataPath() + "/crash-record.json");
    // Set but empty also means off. Both functions must read the variable at each call; an answer
    // kept from the first half would fail the next two checks.
    qputenv("CRASH_REPORT_URL", "");
    EXPECT_FALSE(crashReportingEnabled());
    EXPECT_TRUE(crashReporterOptions().address.isEmpty());
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // run after this one.
    qunsetenv("CRASH_REPORT_URL");
}

TEST(CrashReporterTest, PostsEventsWithTheFilteredTrail) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, R"({"id":"1"})"));

    auto options = crashReporterOptions();
    options.address = server.baseUrl().toString() + "/events";
    // One navigation crumb and http crumbs 0, 1 and 2 make four for three places, so the last one
    // added pushes the navigation crumb out.
    options.maxBreadcrumbs = 3;
    CrashReporter reporter(options);
    reporter.addBreadcrumb(crumb("navigation", QVariantMap{{"to", "/home"}}));
    for (int i = 0; i < 3; ++i) {
        reporter.addBreadcrumb(crumb("http", QVariantMap{{"url", QString("https://x.test/%1").arg(i)},
                                                        {"request_body", "secret"},
                                                        {"response_body", "secret"}}));
    }
    // Bounded: the oldest crumb went.
    ASSERT_EQ(reporter.breadcrumbs().size(), 3);
    EXPECT_EQ(reporter.breadcrumbs().front().category, "http");

    // The first four values are level, type, value and mechanism, as the checks on the posted JSON
    // below show.
    EXPECT_TRUE(reporter.captureAndWait({"error", "std::runtime_error", "it broke", "startup", false}));
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests()[0];
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Searches the raw bytes rather than parsed fields, so the word is found wherever in the event
    // it turns up.
    EXPECT_FALSE(request.body.contains("secret"));
    const auto event = body(request);
    EXPECT_EQ(event["environment"].toString(), "development");
    EXPECT_EQ(event["level"].toString(), "error");
    EXPECT_EQ(event["event_id"].toString().size(), 32);
    const auto exception = event["exception"].toObject()["values"].toArray()[0].toObject();
    EXPECT_EQ(exception["type"].toString(), "std::runtime_error");
    EXPECT_EQ(exception["value"].toString(), "it broke");
    EXPECT_EQ(exception["mechanism"].toObject()["type"].toString(), "startup");
    const auto crumbs = event["breadcrumbs"].toObject()["values"].toArray();
    ASSERT_EQ(crumbs.size(), 3);
    // The trail is posted oldest first, so index 2 is the newest crumb. Comparing the whole object
    // also shows that neither body key is left.
    const QJsonObject kept{{"url", "https://x.test/2"}};
    EXPECT_EQ(crumbs[2].toObject()["data"].toObject(), kept);

    // A refused event is reported as not accepted.
    server.route("POST", "/refused", test::ScriptedResponse::json(500, "{}"));
    options.address = server.baseUrl().toString() + "/refused";
    EXPECT_FALSE(CrashReporter(options).captureAndWait({"error", "x", "y", "startup", false}));

    // No address: nothing is sent.
    options.address.clear();
    CrashReporter off(options);
    EXPECT_FALSE(off.isEnabled());
    EXPECT_FALSE(off.capture({"error", "x", "y", "startup", false}));
    EXPECT_FALSE(off.captureAndWait({"error", "x", "y", "startup", false}));
    // Gives a request that capture() might have queued the chance to go out; without this the
    // count could match merely because nothing had been sent yet.
    test::drainEvents();
    // The accepted event and the refused one.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(CrashReporterTest, StartRunsTheAppAndReportsFailedBackgroundWork) {
    test::TempHome home;
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
    auto options = crashReporterOptions();
    options.address = server.baseUrl().toString() + "/events";

    test::LogCapture logs;
    bool ran = false;
    // The coroutine's result becomes the result of the start. 7 tells a value that was passed on
    // from a default 0.
    const int code = test::await(startCrashReporting(options, [&]() -> QCoro::Task<int> {
        ran = true;
        co_return 7;
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 7);
    ASSERT_NE(CrashReporter::current(), nullptr);

    // Logged background failures reach the reporter; silent ones do not.
    detach(failLater("silent failure"), "Migration", Swallow::Silently);
    // Both failures wait one millisecond and the silent one was started first, so once this one
    // has been posted and the events drained, a count of one shows the silent one sent nothing.
    detach(failLater("hydrate failed"), "Mcp");
    ASSERT_TRUE(server.waitForRequests(1));
    test::drainEvents();
    ASSERT_EQ(server.requests().size(), 1);
    const auto exception = body(server.requests()[0])["exception"].toObject()["values"].toArray()[0].toObject();
    EXPECT_EQ(exception["value"].toString(), "hydrate failed");
    EXPECT_EQ(exception["mechanism"].toObject()["type"].toString(), "background");
    // Without this, later tests would find a current reporter whose address belongs to a server
    // that ends with this test.
    stopCrashReporting();
    EXPECT_EQ(CrashReporter::current(), nullptr);
}

TEST(CrashReporterTest, UncaughtFatalErrorsArePostedBeforeTheProcessEnds) {
    // The child's role. It comes first so that the child never reaches the parent's part below and
    // starts children of its own.
    if (const auto mode = qEnvironmentVariable("CORVANELL_CRASH_CHILD"); !mode.isEmpty()) {
        auto options = optionsFor(qEnvironmentVariable("CRASH_REPORT_URL"));
        (void)test::await(startCrashReporting(options, []() -> QCoro::Task<int> { co_return 0; }));
        if (mode == "terminate") {
            // An exception escaping a thread ends in std::terminate.
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        } else {
            qFatal("fatal: %s", "store broken");
        }
        // A child that survived its mode exits normally here, which the parent's CrashExit check
        // turns into a failure.
        std::exit(0);
    }
    struct Case { const char *mode; const char *value; const char *mechanism; };
    const Case cases[] = {
        {"terminate", "escaped", "terminate"},
        {"qfatal", "fatal: store broken", "qfatal"},
    };
    test::TempHome home;
    const QString record = home.path() + "/crash-record.json";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        test::ScriptedHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
        QProcess child;
        // An ASSERT inside runChild returns from runChild alone; this wrapper makes its failure
        // end the test as well.
        ASSERT_NO_FATAL_FAILURE(runChild(child, "UncaughtFatalErrorsArePostedBeforeTheProcessEnds", c.mode,
                                         server.baseUrl().toString() + "/events", record));
        // Posting does not keep the process alive: std::terminate and qFatal still end in an
        // abort, which QProcess shows as CrashExit.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        // Reported once: the abort that ends the process leaves no record.
        EXPECT_FALSE(QFile::exists(record));
        // No further wait is needed, because the child posts before it ends and runChild returns
        // after that.
        ASSERT_EQ(server.requests().size(), 1);
        const auto event = body(server.requests()[0]);
        EXPECT_EQ(event["level"].toString(), "fatal");
        EXPECT_EQ(event["environment"].toString(), "development");
        const auto exception = event["exception"].toObject()["values"].toArray()[0].toObject();
        EXPECT_EQ(exception["value"].toString(), c.value);
        EXPECT_EQ(exception["mechanism"].toObject()["type"].toString(), c.mechanism);
    }
}

// A crash by signal cannot post; it leaves a record that the next start
// sends. The child crashes; this process plays the next start.
TEST(CrashReporterTest, ACrashBySignalIsReportedAtTheNextStart) {
    if (const auto mode = qEnvironmentVariable("CORVANELL_CRASH_CHILD"); !mode.isEmpty()) {
        (void)test::await(startCrashReporting(optionsFor(qEnvironmentVariable("CRASH_REPORT_URL")),
                                              []() -> QCoro::Task<int> { co_return 0; }));
        volatile char seed = 0;
        // 2^40 calls of 4096 bytes would need 2^52 bytes, so the stack runs out long before the
        // depth reaches zero.
        if (mode == "overflow") std::exit(recurse(&seed, 1L << 40));
        if (mode == "abort") std::abort();
        // SIGILL is the fallback: a new mode in the table needs its own branch here, or it raises
        // SIGILL too.
        std::raise(mode == "bus" ? SIGBUS : mode == "fpe" ? SIGFPE : SIGILL);
        std::exit(0);
    }
    struct Case { const char *mode; const char *type; const char *value; };
    const Case cases[] = {
        {"overflow", "SIGSEGV", "Segmentation fault at 0x"},  // a stack overflow, handled on its own stack
        {"bus", "SIGBUS", "Bus error"},
        {"fpe", "SIGFPE", "Floating-point exception"},
        {"ill", "SIGILL", "Illegal instruction"},
        {"abort", "SIGABRT", "Aborted"},
    };
    test::TempHome home;
    const QString record = home.path() + "/records/crash-record.json";  // a folder the start makes
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
    // The server records the request but drops the connection before answering, so the reporter
    // cannot know whether its event arrived.
    server.route("POST", "/unanswered", [] {
        test::ScriptedResponse r;
        r.dropBeforeResponse = true;
        return r;
    }());
    const QString address = server.baseUrl().toString() + "/events";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The cases share one server whose request list keeps growing, so each case looks only at
        // entries from this index on.
        const qsizetype before = server.requests().size();
        // The second of slack allows for a record time without fractions. With a start at
        // 12:00:05.300, a crash at 05.900 noted as 05.000 still lies after the bound of 04.300.
        const QDateTime crashed = QDateTime::currentDateTimeUtc().addSecs(-1);
        QProcess child;
        ASSERT_NO_FATAL_FAILURE(runChild(child, "ACrashBySignalIsReportedAtTheNextStart", c.mode, address, record));
        // Rules out just a normal exit with code 0, so the process may end by the signal itself or
        // with a nonzero code.
        EXPECT_FALSE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0);
        EXPECT_EQ(server.requests().size(), before);  // nothing posted from inside the crash
        ASSERT_TRUE(QFile::exists(record));

        // A start whose report gets no answer keeps the record for the next.
        auto options = optionsFor(server.baseUrl().toString() + "/unanswered");
        // runChild sets the record variable for the child alone, so this process names the path
        // itself.
        options.crashRecordPath = record;
        bool answered = false;
        (void)test::await(startCrashReporting(options, [&]() -> QCoro::Task<int> {
            // Connected inside the application's coroutine, where the reporter already exists;
            // connecting after the start has returned could miss the signal. It is emitted for a
            // failed post too, which the wait below relies on.
            QObject::connect(CrashReporter::current(), &CrashReporter::eventPosted, [&] { answered = true; });
            co_return 0;
        }));
        ASSERT_TRUE(test::spinUntil([&] { return answered; }));
        // Ends the reporter while the flag its connection writes to is still in scope, and before
        // the next start below.
        stopCrashReporting();
        EXPECT_TRUE(QFile::exists(record));

        // The next start sends it, and once the address answered it is gone.
        options.address = address;
        (void)test::await(startCrashReporting(options, []() -> QCoro::Task<int> { co_return 0; }));
        ASSERT_TRUE(test::spinUntil([&] { return !QFile::exists(record); }));
        stopCrashReporting();
        // (The network layer may try a dropped post once more.)
        QList<QByteArray> paths;
        // Collects this case's requests. A dropped post tried twice gives /unanswered,
        // /unanswered, /events, which passes: one /events, and it comes last.
        for (qsizetype i = before; i < server.requests().size(); ++i) paths << server.requests()[i].path;
        ASSERT_EQ(paths.count("/events"), 1) << paths.join(' ').toStdString();
        ASSERT_EQ(paths.last(), "/events");
        EXPECT_GE(paths.count("/unanswered"), 1);
        const qsizetype sent = server.requests().size();
        const auto event = body(server.requests().last());
        EXPECT_EQ(event["level"].toString(), "fatal");
        EXPECT_EQ(event["environment"].toString(), "development");
        const auto exception = event["exception"].toObject()["values"].toArray()[0].toObject();
        EXPECT_EQ(exception["type"].toString(), c.type);
        // Compared as a prefix because the overflow's text goes on with the faulting address,
        // which is not known beforehand.
        EXPECT_TRUE(exception["value"].toString().startsWith(c.value)) << exception["value"].toString().toStdString();
        EXPECT_EQ(exception["mechanism"].toObject()["type"].toString(), "signal");
        EXPECT_FALSE(exception["mechanism"].toObject()["handled"].toBool());
        // The time of the crash, not of the report; no trail of the later run.
        const QDateTime when = QDateTime::fromString(event["timestamp"].toString(), Qt::ISODateWithMs);
        EXPECT_GE(when, crashed);
        EXPECT_LE(when, QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(event["breadcrumbs"].toObject()["values"].toArray().isEmpty());

        // A start without a record sends nothing.
        (void)test::await(startCrashReporting(options, []() -> QCoro::Task<int> { co_return 0; }));
        test::drainEvents();
        stopCrashReporting();
        // The earlier count already includes this case's report, so an equal number shows the
        // removed record was not sent a second time.
        EXPECT_EQ(server.requests().size(), sent);
    }
}

} // namespace crash_reporter_test
