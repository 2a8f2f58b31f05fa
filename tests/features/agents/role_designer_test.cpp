/*
 * Follows a role description in plain words on its way to an AgentRoleTemplate: the tool catalogue
 * is rendered, the request is sent, the reply is parsed and each failure becomes a kind with a
 * message. Rendering and parsing are tested alone on fixed text. The service is then read from a
 * Container and talks to a scripted server, which hands out its queued replies in order and
 * records the requests it gets. A result holds either a role or an error, and the tests look at
 * one side or the other through pointers that are null when it is absent.
 */
#include "features/agents/services/agent_tool_registry.h"
#include "features/agents/services/role_designer_service.h"
#include "shared/services/llm/llm_provider_registry.h"

#include "shared/services/llm/llm_test_support.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace role_designer_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The pointer leads into r, so r must outlive it. A temporary result is fine within one
// expression; to use the pointer longer, store the result in a variable first.
const RoleDesignError *errorOf(const RoleDesignResult &r) { return std::get_if<RoleDesignError>(&r); }
const AgentRoleTemplate *roleOf(const RoleDesignResult &r) {
    const auto *ok = std::get_if<RoleDesignOk>(&r);
    return ok ? &ok->role : nullptr;
}

ToolDefinition tool(const QString &name, const QString &description) { return {name, description}; }

// The ids the parser may accept in the parse tests; a name such as teleport is absent and must be
// dropped.
const QSet<QString> kValid{"calculator", "current_time", "memory_recall", "gmail_send_draft"};

// An OpenAI-compatible reply whose message is `content`.
QByteArray openAiReply(const QString &content) {
    // The JSON library reads a list of name and value pairs as an object, so the extra pair of
    // braces is what makes choices an array with one element.
    OrderedJson reply = {{"choices", {{{"message", {{"content", content.toStdString()}}}, {"finish_reason", "stop"}}}}};
    return QByteArray::fromStdString(reply.dump());
}

using KeyList = QList<QPair<QString, QString>>;

// A container whose key settings hold exactly these keys, over the built-in tools.
struct Keys {
    // The overrides are in place before anything can be read from the container, so the designer
    // is built from them. The keys are captured by value because the factory can run after the
    // constructor has returned.
    explicit Keys(QList<QPair<QString, QString>> keys) {
        container.overrideWith(llmSettingsProvider, [keys](Ref &) {
            return std::make_unique<LlmSettings>(LlmSettings{keys, false, {}});
        });
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<ManualClock>();
        });
    }
    ~Keys() { container.dispose(); }
    // The service belongs to the container, so the reference must not be used after this object is
    // gone.
    RoleDesignerService &designer() { return container.read(roleDesignerServiceProvider); }
    Container container;
};

} // namespace

TEST(RoleDesigner, ToolCatalogueLines) {
    const QString line120(120, 'a');
    // 117 + 4 = 121 characters, one more than a catalogue line may hold. The cut keeps 117 and
    // adds three dots, which makes 120 again.
    const QString line121 = QString(117, 'b') + "cdef";
    // Only the first line of a description counts, and it is trimmed before it is measured: with
    // its four outer spaces the long one would have 125 characters, yet the cut falls after the
    // 117th letter.
    const QString catalogue = renderToolCatalogue({
        tool("exact", line120 + "\nsecond line"),
        tool("long", "  " + line121 + "  \nmore"),
        tool("short", "  Adds numbers.  "),
        tool("bare", ""),
    });
    // A tool without a description keeps its line, including the space after the colon.
    EXPECT_EQ(catalogue, "- exact: " + line120 + "\n- long: " + QString(117, 'b') + "...\n- short: Adds numbers.\n"
                         "- bare: \n");
    EXPECT_EQ(renderToolCatalogue({}), "");
}

TEST(RoleDesigner, ParseTable) {
    using F = RoleDesignFailure;
    // The spaces around science are there to be trimmed; the expected icon has none.
    const QString good =
        R"({"displayName":"Research lead","description":"Reads papers.","iconName":" science ",)"
        R"("enabledTools":["memory_recall","calculator"],"suggestedBoundaries":["Cite sources."]})";
    // A case without an error must yield the role described by the good reply, so a new success
    // case has to reuse that text. The order of the checks is covered too: a blank title is
    // reported before the missing description. A tool list that is empty or no list is a missing
    // field, while one that has entries but loses them all to filtering is noValidTools.
    struct Case {
        const char *name;
        QString reply;
        std::optional<RoleDesignError> error;
    } cases[] = {
        {"bare", good, std::nullopt},
        {"fenced", "```json\n" + good + "\n```", std::nullopt},
        {"empty", "```\n```", RoleDesignError{F::emptyResponse, "The LLM returned an empty response."}},
        {"array", R"(["calculator"])", RoleDesignError{F::notAnObject, "The LLM did not return a JSON object."}},
        {"blank title before a missing description", R"({"displayName":"   ","enabledTools":["calculator"]})",
         RoleDesignError{F::missingField, "Missing or empty required field: displayName."}},
        {"no description", R"({"displayName":"A","enabledTools":["calculator"]})",
         RoleDesignError{F::missingField, "Missing or empty required field: description."}},
        {"empty tools", R"({"displayName":"A","description":"d","enabledTools":[]})",
         RoleDesignError{F::missingField, "Missing or empty enabledTools — agent needs at least one tool."}},
        {"tools as text", R"({"displayName":"A","description":"d","enabledTools":"calculator"})",
         RoleDesignError{F::missingField, "Missing or empty enabledTools — agent needs at least one tool."}},
        {"only unknown tools", R"({"displayName":"A","description":"d","enabledTools":["teleport"," ",3]})",
         RoleDesignError{F::noValidTools, "The LLM picked tool ids that aren't in the registry."}},
        {"boundaries not texts",
         R"({"displayName":"A","description":"d","enabledTools":["calculator"],"suggestedBoundaries":[1]})",
         RoleDesignError{F::parseError,
                         "Could not build a role from the JSON: suggestedBoundaries[]: expected String, got int"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parseRoleResponse(c.reply, kValid);
        if (c.error) {
            // Asserted before use, because the next line dereferences the pointer and a null would
            // crash the test program.
            ASSERT_TRUE(errorOf(result));
            EXPECT_EQ(*errorOf(result), *c.error);
        } else {
            ASSERT_TRUE(roleOf(result)) << errorOf(result)->message.toStdString();
            // The reply has no id, so the parser supplies "pending".
            EXPECT_EQ(roleOf(result)->id, "pending");
            EXPECT_EQ(roleOf(result)->iconName, "science");
            EXPECT_EQ(roleOf(result)->enabledTools, (QStringList{"memory_recall", "calculator"}));
            EXPECT_EQ(roleOf(result)->suggestedBoundaries, QStringList{"Cite sources."});
        }
    }

    // The result needs a name of its own here, since prose points into it. Only the start of the
    // message is compared, as the rest describes the JSON syntax error.
    const auto proseResult = parseRoleResponse("Sure, here is a role!", kValid);
    const auto *prose = errorOf(proseResult);
    ASSERT_TRUE(prose);
    EXPECT_EQ(prose->kind, F::parseError);
    EXPECT_TRUE(prose->message.startsWith("Could not parse the LLM response as JSON: ")) << prose->message.toStdString();

    // Repeats, spaces, unknown names and non-texts are dropped; no icon is the robot.
    const auto filtered = parseRoleResponse(
        R"({"displayName":"Counter","description":"Counts.","enabledTools":["calculator"," calculator ","teleport",7]})",
        kValid);
    ASSERT_TRUE(roleOf(filtered));
    // Of the four entries the first stays, the second equals it once trimmed, teleport is not in
    // kValid and 7 is no text.
    EXPECT_EQ(roleOf(filtered)->enabledTools, QStringList{"calculator"});
    EXPECT_EQ(roleOf(filtered)->iconName, "smart_toy");
    EXPECT_TRUE(roleOf(filtered)->suggestedBoundaries.isEmpty());

    // An icon outside the ten passes; one that is no text becomes the robot;
    // further members the model sent are kept.
    const auto odd = parseRoleResponse(
        R"({"displayName":"A","description":"d","iconName":"rocket","enabledTools":["calculator"],"maxOutputTokens":900})",
        kValid);
    ASSERT_TRUE(roleOf(odd));
    EXPECT_EQ(roleOf(odd)->iconName, "rocket");
    EXPECT_EQ(roleOf(odd)->maxOutputTokens, 900);
    const auto numeric =
        parseRoleResponse(R"({"displayName":"A","description":"d","iconName":5,"enabledTools":["calculator"]})", kValid);
    ASSERT_TRUE(roleOf(numeric));
    EXPECT_EQ(roleOf(numeric)->iconName, "smart_toy");
}

TEST(RoleDesigner, SystemPromptText) {
    const QString &prompt = roleDesignerSystemPrompt();
    // The digest covers every byte of the prompt, so any edit to the wording needs a new one here.
    // The line break count gives a first hint when lines were added or lost.
    EXPECT_EQ(prompt.count('\n'), 38);
    EXPECT_EQ(QCryptographicHash::hash(prompt.toUtf8(), QCryptographicHash::Sha256).toHex(),
              "e1f249ebdc52f063ba7597a577c5a6fc70bc77a464c318d44aad83454b3a9754");
}

// The request against a scripted OpenAI server (the only key stored): the
// catalogue of the registered tools, then the description.
TEST(RoleDesigner, AsksTheProviderThatHasAKeyWithTheRegisteredTools) {
    ScriptedLlmServer s("OPENAI_BASE_URL");
    // The reply is queued before generate runs, so the one request finds an answer waiting.
    s.server.enqueue(ScriptedResponse::json(
        200, openAiReply(R"({"displayName":"Bookkeeper","description":"Keeps the numbers.","iconName":"checklist",)"
                         R"("enabledTools":["calculator","fax_send","current_time"]})")));
    Keys keys(KeyList{{"openai", "sk-openai"}});
    EXPECT_TRUE(keys.container.read(roleDesignerHasRealLlmProvider));
    const auto result = await(keys.designer().generate("  keeps my books  "));
    // The message is read only when this assertion fails, and then the result holds an error.
    ASSERT_TRUE(roleOf(result)) << errorOf(result)->message.toStdString();
    // fax_send is no tool of this registry.
    EXPECT_EQ(roleOf(result)->enabledTools, (QStringList{"calculator", "current_time"}));

    ASSERT_EQ(s.server.requests().size(), 1);
    const auto body = OrderedJson::parse(s.server.requests()[0].body.toStdString());
    EXPECT_EQ(body["messages"][0]["content"], roleDesignerSystemPrompt().toStdString());
    // The expected catalogue is built from the same registry that the container holds, so a new
    // tool changes both sides together.
    QList<ToolDefinition> registered;
    for (const auto &executor : keys.container.read(agentToolRegistryProvider).all())
        registered.append(executor->definition());
    // A lower bound, so that adding tools does not break the test.
    ASSERT_GE(registered.size(), 14);  // the core tools, the Google tools and more
    const QString catalogue = renderToolCatalogue(registered);
    // The registry's long descriptions arrive cut.
    EXPECT_TRUE(catalogue.contains("- current_time: Get the current date and time on the user's device. Use this "
                                   "whenever the user asks about today, tomorrow, the curren...\n"));
    ASSERT_FALSE(catalogue.isEmpty());
    // The catalogue already ends in a line break and two more follow, which leaves two empty lines
    // before the role description. The outer spaces of the input are gone.
    EXPECT_EQ(body["messages"][1]["content"].get<std::string>(),
              ("Available tools:\n" + catalogue + "\n\nRole description: keeps my books").toStdString());
}

TEST(RoleDesigner, FailureKindsOfGenerate) {
    using F = RoleDesignFailure;
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    // Replies are used in this order: the first has no content, the second is an HTTP error.
    s.server.enqueue(ScriptedResponse::json(200, R"({"content":[],"stop_reason":"end_turn"})"));
    s.server.enqueue(ScriptedResponse::json(529, R"({"error":{"message":"overloaded"}})"));
    Keys keys(KeyList{{"anthropic", "sk-ant"}});
    RoleDesignerService &designer = keys.designer();
    // Blank input is turned down before anything is sent, so both queued replies are still there
    // for the next two calls.
    EXPECT_EQ(*errorOf(await(designer.generate("   "))), (RoleDesignError{F::emptyInput, "Please describe the role you want."}));
    EXPECT_TRUE(s.server.requests().isEmpty());
    EXPECT_EQ(*errorOf(await(designer.generate("a poet"))),
              (RoleDesignError{F::emptyResponse, "The LLM returned an empty response."}));
    // The service's own sentence is the failure's text, never a reply to parse.
    EXPECT_EQ(*errorOf(await(designer.generate("a poet"))),
              (RoleDesignError{F::llmError, "LLM request failed: Something went wrong talking to my brain: overloaded"}));
    // Three calls but two requests: the blank one sent nothing, and the 529 was not tried again.
    EXPECT_EQ(s.server.requests().size(), 2);
    EXPECT_EQ(s.server.requests()[0].path, "/v1/messages");

    // No registered tool: nothing is asked.
    RoleDesignerService noTools(std::make_shared<ChatThrowingService>(), {});
    EXPECT_EQ(*errorOf(await(noTools.generate("a poet"))),
              (RoleDesignError{F::noTools, "No tools are registered — cannot suggest a role."}));

    RoleDesignerService throwing(std::make_shared<ChatThrowingService>(), {tool("calculator", "Adds.")});
    LogCapture logs;
    // The exception does not leave generate; its text becomes part of the error and of the logged
    // warning.
    EXPECT_EQ(*errorOf(await(throwing.generate("a poet"))),
              (RoleDesignError{F::llmError, "LLM request failed: socket closed"}));
    EXPECT_TRUE(logs.contains("[WARN] [RoleDesigner] LLM call failed: socket closed"));
    EXPECT_TRUE(logs.contains("[ERROR] [RoleDesigner] role generation trace"));

    // Without a key, generate still returns a result, with the kind noProvider, so callers need
    // not ask canGenerate first. The server's count stays at two.
    Keys none(KeyList{});
    EXPECT_FALSE(none.container.read(roleDesignerHasRealLlmProvider));
    EXPECT_FALSE(none.designer().canGenerate());
    EXPECT_EQ(errorOf(await(none.designer().generate("a poet")))->kind, F::noProvider);
    EXPECT_EQ(s.server.requests().size(), 2);
}

} // namespace role_designer_test
