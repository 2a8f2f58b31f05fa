#include "core/observability/crash_reporter.h"
#include "core/observability/sentry_init.h"
#include "core/utils/detach.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <thread>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace corvanell;

namespace {

Breadcrumb crumb(const QString &category, std::optional<QVariantMap> data) {
    Breadcrumb b;
    b.category = category;
    b.message = QStringLiteral("GET /v1/things");
    b.data = std::move(data);
    return b;
}

QJsonObject body(const test::RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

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
        if (!out) continue;
        EXPECT_EQ(out->category, c.out->category);
        EXPECT_EQ(out->message, c.out->message);
        EXPECT_EQ(out->data, c.out->data);
        EXPECT_EQ(out->timestamp, c.in->timestamp);
    }
    // The given crumb's map is untouched.
    const auto given = crumb("http", full);
    (void)filterBreadcrumb(given);
    EXPECT_EQ(given.data, full);
}

TEST(CrashReporterTest, OptionsOfTheApplication) {
    qputenv("CRASH_REPORT_URL", "http://127.0.0.1:9/events");
    const auto options = crashReporterOptions();
    EXPECT_EQ(options.address, "http://127.0.0.1:9/events");
    EXPECT_TRUE(crashReportingEnabled());
    EXPECT_EQ(options.environment, "development");
    EXPECT_DOUBLE_EQ(options.tracesSampleRate, 0.1);
    EXPECT_DOUBLE_EQ(options.sampleRate, 1.0);
    ASSERT_TRUE(options.beforeBreadcrumb);
    qputenv("CRASH_REPORT_URL", "");
    EXPECT_FALSE(crashReportingEnabled());
    EXPECT_TRUE(crashReporterOptions().address.isEmpty());
    qunsetenv("CRASH_REPORT_URL");
}

TEST(CrashReporterTest, PostsEventsWithTheFilteredTrail) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, R"({"id":"1"})"));

    auto options = crashReporterOptions();
    options.address = server.baseUrl().toString() + "/events";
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

    EXPECT_TRUE(reporter.captureAndWait({"error", "std::runtime_error", "it broke", "startup", false}));
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests()[0];
    EXPECT_EQ(request.header("Content-Type"), "application/json");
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
    test::drainEvents();
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(CrashReporterTest, StartRunsTheAppAndReportsFailedBackgroundWork) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
    auto options = crashReporterOptions();
    options.address = server.baseUrl().toString() + "/events";

    test::LogCapture logs;
    bool ran = false;
    const int code = test::await(startCrashReporting(options, [&]() -> QCoro::Task<int> {
        ran = true;
        co_return 7;
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 7);
    ASSERT_NE(CrashReporter::current(), nullptr);

    // Logged background failures reach the reporter; silent ones do not.
    detach(failLater("silent failure"), "Migration", Swallow::Silently);
    detach(failLater("hydrate failed"), "Mcp");
    ASSERT_TRUE(server.waitForRequests(1));
    test::drainEvents();
    ASSERT_EQ(server.requests().size(), 1);
    const auto exception = body(server.requests()[0])["exception"].toObject()["values"].toArray()[0].toObject();
    EXPECT_EQ(exception["value"].toString(), "hydrate failed");
    EXPECT_EQ(exception["mechanism"].toObject()["type"].toString(), "background");
    stopCrashReporting();
    EXPECT_EQ(CrashReporter::current(), nullptr);
}

TEST(CrashReporterTest, UncaughtFatalErrorsArePostedBeforeTheProcessEnds) {
    if (const auto mode = qEnvironmentVariable("CORVANELL_CRASH_CHILD"); !mode.isEmpty()) {
        auto options = crashReporterOptions();
        (void)test::await(startCrashReporting(options, []() -> QCoro::Task<int> { co_return 0; }));
        if (mode == "terminate") {
            // An exception escaping a thread ends in std::terminate.
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        } else {
            qFatal("fatal: %s", "store broken");
        }
        std::exit(0);
    }
    struct Case { const char *mode; const char *value; const char *mechanism; };
    const Case cases[] = {
        {"terminate", "escaped", "terminate"},
        {"qfatal", "fatal: store broken", "qfatal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        test::ScriptedHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", "/events", test::ScriptedResponse::json(200, "{}"));
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANELL_CRASH_CHILD", c.mode);
        env.insert("CRASH_REPORT_URL", server.baseUrl().toString() + "/events");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=CrashReporterTest.UncaughtFatalErrorsArePostedBeforeTheProcessEnds"});
        ASSERT_TRUE(test::spinUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        ASSERT_EQ(server.requests().size(), 1);
        const auto event = body(server.requests()[0]);
        EXPECT_EQ(event["level"].toString(), "fatal");
        EXPECT_EQ(event["environment"].toString(), "development");
        const auto exception = event["exception"].toObject()["values"].toArray()[0].toObject();
        EXPECT_EQ(exception["value"].toString(), c.value);
        EXPECT_EQ(exception["mechanism"].toObject()["type"].toString(), c.mechanism);
    }
}
