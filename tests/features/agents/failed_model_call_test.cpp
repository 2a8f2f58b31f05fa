#include "features/agent_personas/services/persona_designer_service.h"
#include "features/agents/services/role_designer_service.h"
#include "features/memory/services/l3_hit_summariser.h"
#include "shared/services/llm/cascade_router.h"
#include "shared/services/llm/claude_llm_service.h"

#include "shared/services/llm/llm_test_support.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

namespace failed_model_call_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A clock on which the classifier's time limit never comes, so the request
// alone settles the classification.
class StillClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000); }
    QCoro::Task<> sleep(std::chrono::milliseconds) override { co_await qCoro(&m_never, &QObject::destroyed); }

private:
    QObject m_never;  // its destruction is the only thing a sleep waits for
};

// What the services that use a model's answer made of a failed request: the
// service's sentence must never come back as a summary, a design or a label.
struct Outcomes {
    std::optional<QString> summary;
    RoleDesignResult role;
    PersonaDesignResult persona;
    RouterDecision route;
};

Outcomes askEach(const std::shared_ptr<LlmService> &llm, Clock &clock) {
    L3HitSummariser summariser(llm, [] { return true; });
    RoleDesignerService roles(llm, {{"calculator", "Adds."}});
    PersonaDesignerService personas(llm);
    CascadeRouter router(llm, [] { return true; }, clock);
    return {
        await(summariser.summarise({SessionHit{"h1", "We chose the blue logo.", 0.9, QStringLiteral("user")}},
                                   "Which logo did we pick?")),
        await(roles.generate("a poet")),
        await(personas.generate("a pirate")),
        // Long enough and plain enough that only the classifier can tell.
        await(router.route(kSonnetModelId, false,
                           "What would you suggest for the quarterly offsite with the whole team this spring?")),
    };
}

} // namespace

// Each failure the scripted Anthropic service gives, through each service:
// no summary, a design that failed with the service's sentence, and the
// configured model with no label.
TEST(FailedModelCall, NothingIsKeptAsAnAnswer) {
    const struct Case {
        const char *name;
        ScriptedResponse response;
        QString sentence;
    } cases[] = {
        {"refused key", ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error"}})"),
         "That API key doesn't look right to me. Open Settings → AI Provider and double-check what you pasted."},
        {"rate limited", ScriptedResponse::json(429, "{}"),
         "I'm being rate-limited by Anthropic. Give it a moment and try again."},
        {"service down", ScriptedResponse::json(503, "{}"),
         "Anthropic's servers are having a rough time. Try again in a minute."},
        // A label word as the service's own message: still no label.
        {"refused request", ScriptedResponse::json(400, R"({"type":"error","error":{"message":"simple"}})"),
         "Anthropic rejected the request: simple"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLlmServer s("ANTHROPIC_BASE_URL");
        s.server.route("POST", "/v1/messages", c.response);
        LogCapture logs;
        StillClock clock;
        const Outcomes got = askEach(std::make_shared<ClaudeLlmService>("k"), clock);
        EXPECT_EQ(s.server.requests().size(), 4);

        EXPECT_EQ(got.summary, std::nullopt);
        EXPECT_TRUE(logs.contains("[WARN] [L3Summariser] summarise failed: " + c.sentence +
                                  QStringLiteral(" \u2014 falling back to raw lines.")));
        const QString failed = "LLM request failed: " + c.sentence;
        ASSERT_TRUE(std::holds_alternative<RoleDesignError>(got.role));
        EXPECT_EQ(std::get<RoleDesignError>(got.role), (RoleDesignError{RoleDesignFailure::llmError, failed}));
        EXPECT_EQ(got.persona, PersonaDesignResult(PersonaDesignError{PersonaDesignFailure::llmError, failed}));
        EXPECT_EQ(got.route, (RouterDecision{kSonnetModelId, RouterIntent::unknown,
                                             "classifier returned no usable label"}));
        EXPECT_TRUE(logs.contains("[WARN] [CascadeRouter] LLM classifier failed: " + c.sentence));
    }
}

// The same services over a working model keep what it said.
TEST(FailedModelCall, AnAnswerIsKept) {
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    s.server.enqueue(ScriptedResponse::json(
        200, R"({"content":[{"type":"text","text":"You picked the blue logo."}],"stop_reason":"end_turn"})"));
    s.server.enqueue(ScriptedResponse::json(
        200, R"({"content":[{"type":"text","text":"{\"displayName\":\"Poet\",\"description\":\"Writes verse.\",)"
             R"(\"enabledTools\":[\"calculator\"]}"}],"stop_reason":"end_turn"})"));
    s.server.enqueue(ScriptedResponse::json(
        200, R"({"content":[{"type":"text","text":"not a persona"}],"stop_reason":"end_turn"})"));
    s.server.enqueue(ScriptedResponse::json(
        200, R"({"content":[{"type":"text","text":"reasoning"}],"stop_reason":"end_turn"})"));
    StillClock clock;
    const Outcomes got = askEach(std::make_shared<ClaudeLlmService>("k"), clock);
    EXPECT_EQ(got.summary, "You picked the blue logo.");
    ASSERT_TRUE(std::holds_alternative<RoleDesignOk>(got.role));
    EXPECT_EQ(std::get<RoleDesignOk>(got.role).role.displayName, "Poet");
    ASSERT_TRUE(std::holds_alternative<PersonaDesignError>(got.persona));
    EXPECT_EQ(std::get<PersonaDesignError>(got.persona).kind, PersonaDesignFailure::parseError);
    EXPECT_EQ(got.route, (RouterDecision{kSonnetModelId, RouterIntent::reasoning, "llm classifier"}));
}

} // namespace failed_model_call_test
