/*
 * Runs CascadeRouter against a scripted classifier and checks which model and intent it decides
 * on, and whether it asked the classifier at all. RouterFixture wires the fake service, an
 * availability flag and a manual clock into one router, and route() blocks until the decision is
 * there. The first test covers texts that fixed rules settle, along with the lengths at which they
 * stop applying. The second covers what is sent to the classifier and which replies count as
 * labels. The third covers the ways of getting no label, which end on the configured model with
 * intent unknown. A new fixture is built for each case, so recorded requests never carry over.
 */
#include "shared/services/llm/cascade_router.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

namespace cascade_router_test {

using namespace corvanell;

namespace {

// Answers `chat` with a fixed reply at once, or never, and keeps the requests.
class ClassifierService : public LlmService {
public:
    // Both fail and failedReply stand for a classifier that did not answer: fail throws out of the
    // task, while failedReply completes normally with a Failure value. The router has to handle
    // the two separately.
    enum class Mode { reply, never, fail, failedReply };
    Mode mode = Mode::reply;
    // In failedReply mode this text becomes the sentence of the Failure instead of an answer.
    QString reply;
    QList<LlmRequest> requests;
    QObject never;  // its destruction is the only thing a hung request waits for

    QCoro::Task<Result<QString>> chat(LlmRequest request) override {
        // Recorded before the mode is looked at, so hung and failing calls are counted as well.
        requests.append(request);
        // chat is a coroutine, so this exception is kept in the task and reaches the router when
        // it awaits, not when it calls.
        if (mode == Mode::fail) throw std::runtime_error("socket closed");
        if (mode == Mode::failedReply) co_return Failure{FailureKind::auth, reply, QStringLiteral("HTTP 401")};
        if (mode == Mode::never) co_await qCoro(&never, &QObject::destroyed);
        co_return reply;
    }
    QCoro::Task<LlmResponse> complete(LlmRequest) override { co_return LlmResponse{}; }
    LlmStream chatStream(LlmRequest) override { co_return; }
    bool supportsNativePdf() const override { return false; }
};

// The member order matters: router is initialised from service, available and clock, so they must
// be declared before it. The lambda holds this, so a copied fixture would have a router that still
// reads the flag of the first one. It reads the flag when called, which lets a test change
// available after construction.
struct RouterFixture {
    std::shared_ptr<ClassifierService> service = std::make_shared<ClassifierService>();
    bool available = true;
    test::ManualClock clock;
    CascadeRouter router{service, [this] { return available; }, clock};
    RouterDecision route(const QString &model, bool tools, const QString &text) {
        return test::await(router.route(model, tools, text));
    }
};

// Pads with x to exactly n characters, so that a case can sit right on a length limit: "send " has
// 5 characters and gets 24 more for n = 29. The start must not be longer than n, as nothing is
// cut.
QString ofLength(const QString &start, int n) { return start + QString(n - start.size(), QLatin1Char('x')); }

const QString kHeuristic = "heuristic";
const QString kNoLabel = "classifier returned no usable label";

} // namespace

// The cases come in pairs around the limits. With tools on, 29 characters starting with "send" are
// still simple, while 30 starting with "Email," reach the tool rule. 501 plain characters count as
// reasoning, while 500 go to the classifier. The configured model matters too: coding stays on
// Opus when Opus is configured, but gpt-5.4 is moved to Sonnet.
TEST(CascadeRouterTest, RulesAndTheirMapping) {
    struct Case {
        const char *name;
        QString configured;
        bool tools;
        QString text;
        RouterDecision expected;
        // Tells a rule's decision from the classifier's, and is checked through the number of
        // requests.
        bool asksClassifier;
    } cases[] = {
        {"greeting", kOpusModelId, false, "hi there!", {kHaikuModelId, RouterIntent::simple, kHeuristic}, false},
        {"empty", kSonnetModelId, true, "   ", {kHaikuModelId, RouterIntent::simple, kHeuristic}, false},
        {"haiku bypass", kHaikuModelId, true, ofLength("import ", 600),
         {kHaikuModelId, RouterIntent::bypass, "agent already on Haiku"}, false},
        {"29 characters starting with send", kSonnetModelId, true, ofLength("send ", 29),
         {kHaikuModelId, RouterIntent::simple, kHeuristic}, false},
        {"30 characters, capitalised verb and comma", kSonnetModelId, true, ofLength("Email, ", 30) + "  ",
         {kSonnetModelId, RouterIntent::tool, kHeuristic}, false},
        {"hyphenated verb", "gpt-5.4", true, ofLength("re-schedule my ", 40),
         {kSonnetModelId, RouterIntent::tool, kHeuristic}, false},
        {"Import marker", kSonnetModelId, false, ofLength("Please Import numpy ", 40),
         {kSonnetModelId, RouterIntent::coding, kHeuristic}, false},
        {"Import marker on opus", kOpusModelId, false, ofLength("Please Import numpy ", 40),
         {kOpusModelId, RouterIntent::coding, kHeuristic}, false},
        {"code fence", "gpt-5.4", false, ofLength("look: ```x``` ", 40), {kSonnetModelId, RouterIntent::coding, kHeuristic},
         false},
        {"email with tools", kSonnetModelId, true, ofLength("email the team about ", 40),
         {kSonnetModelId, RouterIntent::tool, kHeuristic}, false},
        {"email without tools goes to the classifier", kSonnetModelId, false, ofLength("email the team about ", 40),
         {kSonnetModelId, RouterIntent::unknown, kNoLabel}, true},
        {"501 characters", "gemini-3.1-pro", false, QString(501, 'a'),
         {"gemini-3.1-pro", RouterIntent::reasoning, kHeuristic}, false},
        {"500 characters go to the classifier", "gemini-3.1-pro", false, QString(500, 'a'),
         {"gemini-3.1-pro", RouterIntent::unknown, kNoLabel}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RouterFixture f;
        // Not a label, so a text that does reach the classifier must come back as unknown on its
        // configured model.
        f.service->reply = "not sure";
        EXPECT_EQ(f.route(c.configured, c.tools, c.text), c.expected);
        EXPECT_EQ(f.service->requests.size(), c.asksClassifier ? 1 : 0);
    }
}

TEST(CascadeRouterTest, ClassifierRequestAndReplies) {
    struct Case {
        QString reply;
        // Absent when the reply must be refused. Case, surrounding white space and a final full
        // stop are tolerated, but a label followed by another word, as in "coding please", is not.
        std::optional<RouterIntent> intent;
    } cases[] = {
        {"Coding.", RouterIntent::coding}, {" simple\n", RouterIntent::simple}, {"TOOL", RouterIntent::tool},
        {"reasoning", RouterIntent::reasoning}, {"coding please", std::nullopt}, {"banana", std::nullopt},
        {"", std::nullopt},
    };
    // 49 characters once trimmed, with no tools and no code marker, so no rule settles it and the
    // classifier is asked. The outer spaces are there to show whether the router trims what it
    // sends.
    const QString text = "  What would you suggest for the quarterly offsite?  ";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        RouterFixture f;
        f.service->reply = c.reply;
        const auto d = f.route(kOpusModelId, false, text);
        // The expected model comes from modelForIntent, so this checks that the router applies the
        // mapping to the parsed label. The models themselves are spelled out in the rules test
        // above.
        if (c.intent) EXPECT_EQ(d, (RouterDecision{modelForIntent(*c.intent, kOpusModelId), *c.intent, "llm classifier"}));
        else EXPECT_EQ(d, (RouterDecision{kOpusModelId, RouterIntent::unknown, kNoLabel}));
        // An ASSERT, because the next line indexes the list and must not run when it is empty.
        ASSERT_EQ(f.service->requests.size(), 1);
        const LlmRequest &r = f.service->requests[0];
        EXPECT_EQ(r.modelId, kHaikuModelId);
        EXPECT_EQ(r.systemPrompt, classifierSystemPrompt());
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_EQ(r.messages[0], LlmMessage::user(text));  // sent untrimmed
    }
    EXPECT_TRUE(classifierSystemPrompt().endsWith("No punctuation. No explanation.\n"));
}

// No configured provider: nobody is asked. A hung classifier is given up
// after three seconds on the clock; a throwing one is logged.
TEST(CascadeRouterTest, UnavailableSlowAndFailingClassifier) {
    // 100 characters without tools fall between the short-text and long-text rules, so only the
    // classifier could give an intent here.
    const QString question = ofLength("What would you suggest ", 100);
    {
        RouterFixture f;
        f.available = false;
        // A valid label that would lead to Haiku. Getting Sonnet and unknown shows that it was
        // never used.
        f.service->reply = "simple";
        EXPECT_EQ(f.route(kSonnetModelId, false, question), (RouterDecision{kSonnetModelId, RouterIntent::unknown, kNoLabel}));
        EXPECT_TRUE(f.service->requests.isEmpty());
    }
    {
        RouterFixture f;
        f.service->mode = ClassifierService::Mode::never;
        EXPECT_EQ(f.route(kSonnetModelId, false, question), (RouterDecision{kSonnetModelId, RouterIntent::unknown, kNoLabel}));
        EXPECT_EQ(f.service->requests.size(), 1);
        // The whole list is compared, so a second wait, such as one for a retry, would fail here
        // too.
        EXPECT_EQ(f.clock.sleeps(), (QList<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}));
    }
    {
        RouterFixture f;
        f.service->mode = ClassifierService::Mode::fail;
        test::LogCapture logs;
        EXPECT_EQ(f.route(kSonnetModelId, false, question), (RouterDecision{kSonnetModelId, RouterIntent::unknown, kNoLabel}));
        EXPECT_TRUE(logs.contains("[WARN] [CascadeRouter] LLM classifier failed: socket closed"))
            << logs.lines().join("\n").toStdString();
    }
    // A failed request's sentence is never read as a label, even one that is a label word.
    for (const QString sentence : {"simple", "That API key doesn't look right to me."}) {
        // If "simple" were taken from the Failure as a label, the decision would be Haiku. The
        // second sentence checks that ordinary error text ends the same way.
        RouterFixture f;
        f.service->mode = ClassifierService::Mode::failedReply;
        f.service->reply = sentence;
        test::LogCapture logs;
        EXPECT_EQ(f.route(kSonnetModelId, false, question), (RouterDecision{kSonnetModelId, RouterIntent::unknown, kNoLabel}));
        // The warning carries the failure's own sentence, just as a thrown error's message is
        // logged above.
        EXPECT_TRUE(logs.contains("[WARN] [CascadeRouter] LLM classifier failed: " + sentence));
    }
}

} // namespace cascade_router_test
