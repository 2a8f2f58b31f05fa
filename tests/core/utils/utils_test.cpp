/*
 * Checks the small helpers the rest of the program leans on: logging, detached tasks, ordered
 * JSON, ISO dates, delayed calls and the tests' own await. The logging tests change process-wide
 * settings (the environment, the Qt message handler and the filter rules) and put them back before
 * they end. The asynchronous tests start work, let the event loop run until a condition holds, and
 * then look at what was recorded.
 */
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/iso_date.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "core/config/app_config.h"
#include "support/async.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace utils_test {

using namespace corvanell;

TEST(AppLoggerTest, LineFormatLevelsAndEnvironment) {
    test::LogCapture logs;
    const AppLogger log("Tray");
    log.warning("x");
    log.info("two\nlines");
    log.error("boom", "the error", "the trace");
    log.debug("dbg");
    // Stops here on a wrong count, because the lines below index into the entries.
    ASSERT_EQ(logs.entries().size(), 4u);
    EXPECT_EQ(logs.entries()[0].line, "[WARN] [Tray] x");
    EXPECT_EQ(logs.entries()[1].line, "[INFO] [Tray] two\nlines");
    EXPECT_EQ(logs.entries()[2].line, "[ERROR] [Tray] boom");
    EXPECT_EQ(logs.entries()[2].error, "the error");
    EXPECT_EQ(logs.entries()[2].stackTrace, "the trace");
    EXPECT_EQ(logs.entries()[3].line, "[DEBUG] [Tray] dbg");

    // Production drops debug lines and keeps info. The environment is shared by the whole process,
    // so it is set back before the check below.
    AppConfig::setEnvironment(Environment::production);
    logs.clear();
    log.debug("hidden");
    log.info("shown");
    AppConfig::setEnvironment(Environment::development);
    EXPECT_EQ(logs.lines(), QStringList{"[INFO] [Tray] shown"});
}

namespace {
struct QtMessage {
    QString category;
    QString text;
};
// A global, because Qt's message handler is a plain function pointer and cannot capture the test's
// vector.
std::vector<QtMessage> *g_qtMessages = nullptr;
void recordQtMessage(QtMsgType, const QMessageLogContext &context, const QString &text) {
    // Copies the category name into a QString, since the context is only lent for the duration of
    // the call. With no vector set, the message is dropped.
    if (g_qtMessages) g_qtMessages->push_back({QString::fromUtf8(context.category), text});
}
} // namespace

// Without a sink, lines go to the Qt log under "corvanell.<tag>", so the
// logging rules can switch one area on or off.
TEST(AppLoggerTest, OneQtCategoryPerTagSelectableByRules) {
    std::vector<QtMessage> messages;
    g_qtMessages = &messages;
    const auto previousHandler = qInstallMessageHandler(recordQtMessage);
    // Later rules win over earlier ones, so the second line reopens one category that the first
    // has closed.
    QLoggingCategory::setFilterRules(QStringLiteral("corvanell.*=false\ncorvanell.tray=true"));

    AppLogger("Tray").warning("kept");
    AppLogger("Router").warning("filtered out");
    AppLogger("Claude.Provider").error("filtered out too");

    // Setting rules replaces the earlier set as a whole, which is why Claude.Provider logs again.
    // The ".warning" suffix limits the rule to that level, so errors from Router still pass.
    QLoggingCategory::setFilterRules(QStringLiteral("corvanell.router.warning=false"));
    AppLogger("Router").warning("warnings off");
    AppLogger("Router").error("errors still on");
    AppLogger("Claude.Provider").info("back on");

    // Everything is restored before the first ASSERT, which may leave the test early. The handler
    // goes back before the pointer is cleared, and both happen while `messages` is still alive.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previousHandler);
    g_qtMessages = nullptr;

    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].category, "corvanell.tray");
    EXPECT_EQ(messages[0].text, "[WARN] [Tray] kept");
    EXPECT_EQ(messages[1].category, "corvanell.router");
    EXPECT_EQ(messages[1].text, "[ERROR] [Router] errors still on");
    EXPECT_EQ(messages[2].category, "corvanell.claude.provider");
    EXPECT_EQ(messages[2].text, "[INFO] [Claude.Provider] back on");
    // The tag is lowercased and its dots stay, so "FastAPI.Auth" becomes two nested levels that
    // rules can address.
    EXPECT_EQ(AppLogger::categoryName("FastAPI.Auth"), "corvanell.fastapi.auth");
}

namespace {
QCoro::Task<> throwsLater() {
    QTimer t;
    t.start(1);
    // Suspends first, so the exception comes from the event loop, after detach() has already
    // returned.
    co_await t;
    throw std::runtime_error("late failure");
}
QCoro::Task<int> throwsAtOnce() {
    throw std::runtime_error("early failure");
    // Not reached, but it makes the function a coroutine. Without it the exception would leave the
    // call itself, before detach() had a task to watch.
    co_return 1;
}
} // namespace

TEST(DetachTest, CatchesAndLogsOrSwallows) {
    test::LogCapture logs;
    detach(throwsLater(), "Startup");
    detach(throwsAtOnce(), "Startup", Swallow::Silently);
    ASSERT_TRUE(test::spinUntil([&] { return !logs.entries().empty(); }));
    // Gives a second, unwanted entry the chance to arrive before the count is checked; only the
    // task that is not swallowed may log.
    test::drainEvents();
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.entries()[0].line, "[ERROR] [Startup] Unhandled failure in background task");
    EXPECT_EQ(logs.entries()[0].error, "late failure");
}

TEST(OrderedJsonTest, KeepsInsertionOrderAndNumberKinds) {
    OrderedJson o = OrderedJson::object();
    // The keys are added out of alphabetical order, so a container that sorts would put "alpha"
    // first and fail the text check. 1 and 1.0 must also stay distinct when written.
    o["zeta"] = 1;
    o["alpha"] = 1.0;
    o["mid"] = "ü \"q\"";
    o["list"] = OrderedJson::array({nullptr, true, 2.5});
    EXPECT_EQ(toCompactText(o), QString::fromUtf8(R"({"zeta":1,"alpha":1.0,"mid":"ü \"q\"","list":[null,true,2.5]})"));
    const auto back = parseOrderedJson(toCompactText(o));
    EXPECT_EQ(back.begin().key(), "zeta");
    // Broken input throws instead of returning an empty value.
    EXPECT_THROW(parseOrderedJson(QStringLiteral("{oops")), std::runtime_error);

    const auto doc = QJsonDocument::fromJson(R"({"i":3,"d":3.0,"f":3.5})").object();
    EXPECT_TRUE(isJsonInteger(doc["i"]));
    // QJsonValue folds whole doubles into integers; the ordered reader does not.
    EXPECT_TRUE(isJsonInteger(doc["d"]));
    EXPECT_TRUE(parseOrderedJson(QByteArray(R"({"d":3.0})"))["d"].is_number_float());
    EXPECT_FALSE(isJsonInteger(doc["f"]));
    EXPECT_EQ(jsonTypeName(doc["i"]), "int");
    EXPECT_EQ(jsonTypeName(QJsonValue::Null), "Null");
    EXPECT_EQ(toCompactText(fromQJson(doc["i"])), "3");
}

TEST(IsoDateTest, WritesAndReadsTheForms) {
    const QDateTime utc(QDate(2026, 12, 14), QTime(13, 49, 19, 7), Qt::UTC);
    EXPECT_EQ(isoUtc(utc), "2026-12-14T13:49:19.007Z");
    const QDateTime local(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    EXPECT_EQ(isoLocal(local), "2026-01-02T03:04:05.000");

    struct Case { const char *text; bool ok; qint64 utcMs; };
    // The instant shared by the valid cases: 15:49:19 at +02:00 is 13:49:19 UTC, and ".5" adds 500
    // ms. An impossible date such as 30 February is refused, not rolled over into March.
    const QDateTime ref(QDate(2026, 12, 14), QTime(13, 49, 19), Qt::UTC);
    const Case cases[] = {
        {"2026-12-14T13:49:19Z", true, ref.toMSecsSinceEpoch()},
        {"2026-12-14T15:49:19+02:00", true, ref.toMSecsSinceEpoch()},
        {"2026-12-14T15:49:19+0200", true, ref.toMSecsSinceEpoch()},
        {"2026-12-14 13:49:19.000000Z", true, ref.toMSecsSinceEpoch()},
        {"2026-12-14T13:49:19.5Z", true, ref.toMSecsSinceEpoch() + 500},
        {"2026-02-30", false, 0},
        {"not a date", false, 0},
        {"", false, 0},
    };
    for (const auto &c : cases) {
        const auto parsed = parseIsoDateTime(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (parsed && c.ok) { EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.utcMs) << c.text; }
    }
    const auto plain = parseIsoDateTime(QStringLiteral("2026-12-14"));
    ASSERT_TRUE(plain);
    // A date without a zone is read as local time, so the test compares the calendar date and not
    // the UTC milliseconds, which vary with the machine's zone.
    EXPECT_EQ(plain->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(plain->date(), QDate(2026, 12, 14));
}

// A time limit ends with its owner: the flow that set it is over.
TEST(ClockTest, CallAfterIsCancelledWithItsContext) {
    SystemClock clock;
    bool cancelledFired = false;
    bool laterFired = false;
    auto owner = std::make_unique<QObject>();
    QObject keeper;
    clock.callAfter(std::chrono::milliseconds(1), owner.get(), [&] { cancelledFired = true; });
    clock.callAfter(std::chrono::milliseconds(5), &keeper, [&] { laterFired = true; });
    // The owner goes before the event loop runs, so its call cannot have fired yet. The other call
    // is due later, which leaves the cancelled one time to show itself if it were still pending.
    owner.reset();
    ASSERT_TRUE(corvanell::test::spinUntil([&] { return laterFired; }));
    EXPECT_FALSE(cancelledFired);
}

namespace {
// Takes the future by value so that the suspended coroutine keeps its own copy; the caller's
// temporary is gone by the time it resumes.
QCoro::Task<int> waitsFor(QFuture<int> gate) {
    co_return co_await gate;
}
} // namespace

// A task that never finishes fails its test with a clear message instead of
// hanging; if it does finish later, nothing of the returned await is touched.
TEST(AwaitTest, GivesUpAtItsDeadline) {
    QPromise<int> gate;
    // Started but not finished, so a task waiting on its future stays suspended until the end of
    // the test.
    gate.start();
    try {
        (void)test::await(waitsFor(gate.future()), std::chrono::milliseconds(50));
        ADD_FAILURE() << "await returned for a task that never finished";
    } catch (const test::AwaitTimeout &e) {
        EXPECT_STREQ(e.what(), "test::await: the task did not finish within 50 ms");
    }
    // The abandoned task resumes here (under the sanitizers this is where a
    // dangling await would show).
    gate.addResult(7);
    gate.finish();
    test::drainEvents();
    // The same future, now finished, gives its result through a fresh task, so the earlier timeout
    // has not spoilt it.
    EXPECT_EQ(test::await(waitsFor(gate.future())), 7);
}

} // namespace utils_test
