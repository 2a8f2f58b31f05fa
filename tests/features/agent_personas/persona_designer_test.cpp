/*
 * Follows a persona description through PersonaDesignerService: the text is trimmed, sent with a
 * fixed system prompt to the provider that has a key, and the reply is stripped of its fence and
 * parsed into a persona or a typed error. The pure steps, stripJsonFences and
 * parsePersonaResponse, are tested with tables. The whole path runs against a scripted server
 * whose queued replies and recorded requests show what was asked and how often. Failures of every
 * tested sort come back as a PersonaDesignResult, so the tests compare kinds and messages and
 * expect no exceptions.
 */
#include "features/agent_personas/services/persona_designer_service.h"
#include "shared/services/llm/designer_support.h"
#include "shared/services/llm/llm_provider_registry.h"

#include "shared/services/llm/llm_test_support.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace persona_designer_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The pointer leads into r and is null when r holds something else. Keep the result in a named
// variable while using it, since a temporary would be gone after the statement.
const PersonaDesignError *errorOf(const PersonaDesignResult &r) { return std::get_if<PersonaDesignError>(&r); }
const AgentPersona *personaOf(const PersonaDesignResult &r) {
    const auto *ok = std::get_if<PersonaDesignOk>(&r);
    return ok ? &ok->persona : nullptr;
}

// The \n\n inside the raw string is a JSON escape, so this is valid JSON on one line. The spaces
// around the teaser are there to be trimmed by the parser.
const char *kSageReply =
    R"({"displayName":"The Old Sage","shortDescription":"  Slow and thoughtful.  ","voiceGuidance":"You are old.\n\nNever let voice override usefulness.","exampleMessages":["Let me sit with that.","Two ways to look at this."],"tags":["thoughtful","wise"],"gender":"male"})";

using KeyList = QList<QPair<QString, QString>>;

// A container whose key settings hold exactly these keys.
struct Keys {
    explicit Keys(QList<QPair<QString, QString>> keys) {
        // The keys are captured by value, because the factory is kept by the container and can run
        // after the constructor's argument is gone.
        container.overrideWith(llmSettingsProvider, [keys](Ref &) {
            return std::make_unique<LlmSettings>(LlmSettings{keys, false, {}});
        });
        // The return type is spelled out so that the lambda yields a pointer to Clock and not to
        // ManualClock.
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<ManualClock>();
        });
    }
    // Disposing happens in the destructor's body, while the container member still exists.
    ~Keys() { container.dispose(); }
    PersonaDesignerService &designer() { return container.read(personaDesignerServiceProvider); }
    bool hasRealLlm() { return container.read(personaDesignerHasRealLlmProvider); }
    // As a data member it is built before the constructor's body runs, although it is declared
    // last, so the overrides can be set on it there.
    Container container;
};

} // namespace

TEST(PersonaDesigner, FenceStripping) {
    // Outer blanks go first, so a fence after two spaces still counts as the start. When a line
    // feed follows the opening fence, the language word goes with it; a closing fence needs no
    // line of its own.
    const QList<QPair<QString, QString>> cases = {
        {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
        {"  ```\n{\"a\":1}```  ", "{\"a\":1}"},
        {"```{\"a\":1}```", "{\"a\":1}"},  // no line feed: only the backticks go
        {"```", ""},
        {"``````", ""},
        {"\n {\"a\":1} \n", "{\"a\":1}"},
        {"Here: ```json\n{}\n``` done", "Here: ```json\n{}\n``` done"},  // a fence inside is left alone
        {"{\"a\":\"```\"}", "{\"a\":\"```\"}"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(stripJsonFences(in), out) << in.toStdString();
}

TEST(PersonaDesigner, ParseTable) {
    struct Case {
        const char *name;
        QString reply;
        std::optional<PersonaDesignError> error;
    };
    using F = PersonaDesignFailure;
    const QString requiredField = "Missing or empty required field: %1.";
    const QString noExamples = "Missing or empty exampleMessages — picker needs at least one.";
    // The rows also fix the order of the checks: "blank name" lacks voiceGuidance too, yet
    // displayName is the field reported. Two layers answer. A required text that is blank or a
    // number, or an example list that is absent, empty or no list, gives missingField. Wrong types
    // further in, such as the 2 in ["a",2] or a numeric teaser, reach the persona decoder and give
    // parseError with its message.
    const Case cases[] = {
        {"bare object", kSageReply, std::nullopt},
        {"fenced with a language", QString("```json\n") + kSageReply + "\n```", std::nullopt},
        {"only a fence", "```", PersonaDesignError{F::emptyResponse, "The LLM returned an empty response."}},
        {"blank", "  \n ", PersonaDesignError{F::emptyResponse, "The LLM returned an empty response."}},
        {"array", "[1,2]", PersonaDesignError{F::notAnObject, "The LLM did not return a JSON object."}},
        {"a number", "42", PersonaDesignError{F::notAnObject, "The LLM did not return a JSON object."}},
        {"blank name", R"({"displayName":"  ","exampleMessages":["a"]})",
         PersonaDesignError{F::missingField, requiredField.arg("displayName")}},
        {"numeric guidance", R"({"displayName":"A","voiceGuidance":7,"exampleMessages":["a"]})",
         PersonaDesignError{F::missingField, requiredField.arg("voiceGuidance")}},
        {"no examples", R"({"displayName":"A","voiceGuidance":"v"})", PersonaDesignError{F::missingField, noExamples}},
        {"empty examples", R"({"displayName":"A","voiceGuidance":"v","exampleMessages":[]})",
         PersonaDesignError{F::missingField, noExamples}},
        {"examples as text", R"({"displayName":"A","voiceGuidance":"v","exampleMessages":"hi"})",
         PersonaDesignError{F::missingField, noExamples}},
        {"an example that is no text", R"({"displayName":"A","voiceGuidance":"v","exampleMessages":["a",2]})",
         PersonaDesignError{F::parseError,
                            "Could not build a persona from the JSON: exampleMessages[]: expected String, got int"}},
        {"tags as text", R"({"displayName":"A","voiceGuidance":"v","exampleMessages":["a"],"tags":"x"})",
         PersonaDesignError{F::parseError, "Could not build a persona from the JSON: tags: expected List, got String"}},
        {"teaser of the wrong type",
         R"({"displayName":"A","voiceGuidance":"v","exampleMessages":["a"],"shortDescription":3})",
         PersonaDesignError{F::parseError,
                            "Could not build a persona from the JSON: shortDescription: expected String, got int"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parsePersonaResponse(c.reply);
        if (c.error) {
            // A fatal check, because the next two lines dereference the pointer. It ends the whole
            // test, so the rows after a failing one are not run.
            ASSERT_TRUE(errorOf(result));
            EXPECT_EQ(errorOf(result)->kind, c.error->kind);
            EXPECT_EQ(errorOf(result)->message, c.error->message);
        } else {
            // The message is built only when the check fails, so errorOf is not dereferenced for a
            // result that holds a persona.
            ASSERT_TRUE(personaOf(result)) << errorOf(result)->message.toStdString();
            const AgentPersona &p = *personaOf(result);
            // The parser sets this id itself. Creating the persona through
            // CustomPersonaListNotifier later replaces it with a fresh "custom." id.
            EXPECT_EQ(p.id, "pending");
            EXPECT_EQ(p.displayName, "The Old Sage");
            EXPECT_EQ(p.shortDescription, "Slow and thoughtful.");
            EXPECT_EQ(p.exampleMessages.size(), 2);
            EXPECT_EQ(p.gender, PersonaGender::male);
        }
    }

    // Prose: the decoder's own message follows the fixed start.
    const auto proseResult = parsePersonaResponse("I'd be happy to help with that persona!");
    const auto *prose = errorOf(proseResult);
    ASSERT_TRUE(prose);
    EXPECT_EQ(prose->kind, F::parseError);
    EXPECT_TRUE(prose->message.startsWith("Could not parse the LLM response as JSON: FormatException: "))
        << prose->message.toStdString();

    // What the decoder makes of the rest: no teaser, no tags, an unknown
    // gender, an id of the reply's own, untrimmed required texts.
    const auto minimal = parsePersonaResponse(
        R"({"id":"custom.mine","displayName":" Sage ","voiceGuidance":" v ","exampleMessages":["a"],"gender":"wizard"})");
    ASSERT_TRUE(personaOf(minimal));
    const AgentPersona &m = *personaOf(minimal);
    EXPECT_EQ(m.id, "pending");
    // Blanks matter only for deciding whether a required text is empty: " Sage " passes and keeps
    // its spaces, while "  " in the table counted as missing. The teaser is the one that gets
    // trimmed.
    EXPECT_EQ(m.displayName, " Sage ");
    EXPECT_EQ(m.voiceGuidance, " v ");
    EXPECT_EQ(m.shortDescription, "");
    EXPECT_TRUE(m.tags.isEmpty());
    EXPECT_EQ(m.gender, PersonaGender::unspecified);
    EXPECT_FALSE(m.ttsVoiceName);
    // The two defaults differ: pitch is 1.0 and rate is 0.5 when the reply names neither.
    EXPECT_EQ(m.ttsPitch, 1.0);
    EXPECT_EQ(m.ttsRate, 0.5);
}

TEST(PersonaDesigner, SystemPromptText) {
    const QString &prompt = personaDesignerSystemPrompt();
    // The text ends with a line feed, so 30 of them mean 30 lines. An intended edit of the prompt
    // needs the digest below replaced, and this count too if lines are added or removed.
    EXPECT_EQ(prompt.count('\n'), 30);
    EXPECT_TRUE(prompt.endsWith("\"gender\":\"unspecified\"}\n"));
    EXPECT_EQ(QCryptographicHash::hash(prompt.toUtf8(), QCryptographicHash::Sha256).toHex(),
              "ea9e181f2ff986aed6cec61125403e83ef4208cc07c0fa4b812e7e6f4294fedc");
}

// With only an OpenAI key the designer asks OpenAI; with an Anthropic key,
// Anthropic's default model; with none it asks nobody and says a key is needed.
TEST(PersonaDesigner, AsksTheProviderThatHasAKey) {
    {
        // Declared before the Keys in each block, so it is destroyed after them and outlives the
        // container that talks to it.
        ScriptedLlmServer s("OPENAI_BASE_URL");
        // The model's reply is a JSON text inside a JSON string. dump() escapes the quotes and
        // line feeds of the fenced reply and adds the outer quotes, which is why the literals
        // around it have none.
        s.server.enqueue(ScriptedResponse::json(
            200, QByteArray(R"({"choices":[{"message":{"content":)") +
                     OrderedJson(std::string("```json\n") + kSageReply + "\n```").dump().c_str() +
                     R"(},"finish_reason":"stop"}]})"));
        Keys keys(KeyList{{"openai", "sk-openai"}});
        EXPECT_TRUE(keys.hasRealLlm());
        // The blanks around the description are there to be trimmed: the request below carries
        // "Persona description: wise old sage".
        const auto result = await(keys.designer().generate("  wise old sage  "));
        ASSERT_TRUE(personaOf(result)) << errorOf(result)->message.toStdString();
        EXPECT_EQ(personaOf(result)->displayName, "The Old Sage");
        ASSERT_EQ(s.server.requests().size(), 1);
        const RecordedRequest &req = s.server.requests()[0];
        EXPECT_EQ(req.path, "/v1/chat/completions");
        const auto body = OrderedJson::parse(req.body.toStdString());
        EXPECT_EQ(body["model"], "gpt-5.4");
        EXPECT_EQ(body["messages"][0]["content"], personaDesignerSystemPrompt().toStdString());
        EXPECT_EQ(body["messages"][1]["content"], "Persona description: wise old sage");
        EXPECT_FALSE(body.contains("tools"));
    }
    {
        ScriptedLlmServer s("ANTHROPIC_BASE_URL");
        s.server.enqueue(ScriptedResponse::json(
            200, R"({"content":[{"type":"text","text":"Sure! Here is a persona for you."}],"stop_reason":"end_turn"})"));
        s.server.enqueue(ScriptedResponse::json(500, R"({"error":{"message":"overloaded"}})"));
        // The openrouter key comes first in the list, yet the request goes to Anthropic, so the
        // order of the keys does not decide.
        Keys keys(KeyList{{"openrouter", "sk-or"}, {"anthropic", "sk-ant"}});
        const auto prose = await(keys.designer().generate("a pirate"));
        ASSERT_TRUE(errorOf(prose));
        EXPECT_EQ(errorOf(prose)->kind, PersonaDesignFailure::parseError);
        // Counted before the second generate call: a reply that cannot be parsed is reported at
        // once and not asked for again.
        ASSERT_EQ(s.server.requests().size(), 1);
        const auto body = OrderedJson::parse(s.server.requests()[0].body.toStdString());
        EXPECT_EQ(s.server.requests()[0].path, "/v1/messages");
        EXPECT_EQ(body["model"], "claude-sonnet-4-6");
        EXPECT_EQ(body["max_tokens"], 4096);
        // A refused request is a failed request carrying the service's own sentence, never a reply to parse.
        EXPECT_EQ(await(keys.designer().generate("a pirate")),
                  PersonaDesignResult(PersonaDesignError{
                      PersonaDesignFailure::llmError,
                      "LLM request failed: Anthropic's servers are having a rough time. Try again in a minute."}));
    }
    {
        // No reply is queued; the server is here only so that its request list can prove that
        // nothing was sent.
        ScriptedLlmServer s("ANTHROPIC_BASE_URL");
        Keys none(KeyList{});
        EXPECT_FALSE(none.hasRealLlm());
        EXPECT_FALSE(none.designer().canGenerate());
        EXPECT_EQ(await(none.designer().generate("a pirate")),
                  PersonaDesignResult(PersonaDesignError{PersonaDesignFailure::noProvider,
                                                         "No LLM API key configured — paste a key in Settings → "
                                                         "AI Provider first."}));
        // A blank description is reported ahead of the missing key, since this designer has no key
        // either and still answers emptyInput.
        EXPECT_EQ(await(none.designer().generate(" \t ")),
                  PersonaDesignResult(
                      PersonaDesignError{PersonaDesignFailure::emptyInput, "Please describe the persona you want."}));
        EXPECT_TRUE(s.server.requests().isEmpty());
    }
}

TEST(PersonaDesigner, AThrowingServiceIsAnLlmError) {
    // The service is handed over directly, without a container or key settings, so the exception
    // is the one thing that can shape the result.
    PersonaDesignerService designer(std::make_shared<ChatThrowingService>());
    LogCapture logs;
    // The exception does not leave generate: its text ends up in the result's message and in the
    // warning, and a separate error entry holds the trace.
    const auto result = await(designer.generate("a pirate"));
    EXPECT_EQ(result, PersonaDesignResult(PersonaDesignError{PersonaDesignFailure::llmError,
                                                             "LLM request failed: socket closed"}));
    EXPECT_TRUE(logs.contains("[WARN] [PersonaDesigner] LLM call failed: socket closed"))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.contains("[ERROR] [PersonaDesigner] persona generation trace"));
}

} // namespace persona_designer_test
