#include "features/chat/services/tool_explainer_service.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_service_provider.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tool_explainer_test {

using namespace corvanell;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

namespace {

QByteArray reply(const QString &text) {
    QJsonObject body{{"id", "msg_1"},
                     {"type", "message"},
                     {"role", "assistant"},
                     {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                     {"stop_reason", "end_turn"},
                     {"usage", QJsonObject{{"input_tokens", 10}, {"output_tokens", 5}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString sentUserPrompt(const test::RecordedRequest &request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue content = body["messages"].toArray().at(0).toObject()["content"];
    if (content.isString()) return content.toString();
    return content.toArray().at(0).toObject()["text"].toString();
}

class ScriptedAnthropic : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        m_old = qgetenv("ANTHROPIC_BASE_URL");
        qputenv("ANTHROPIC_BASE_URL", server.baseUrl().toString().toUtf8());
    }
    void TearDown() override { qputenv("ANTHROPIC_BASE_URL", m_old); }
    ScriptedHttpServer server;
    ClaudeLlmService claude{QStringLiteral("sk-ant-test")};
    ToolExplainerService explainer{claude, [] { return true; }};

    ToolExplanationResult explain(const QString &id, bool isError = false) {
        return test::await(explainer.explain(id, QStringLiteral("{\"expression\":\"2+2\"}"), isError,
                                             QStringLiteral("calculator"), QStringLiteral("4")));
    }

private:
    QByteArray m_old;
};

} // namespace

TEST(ToolExplainerPrompt, CutsInputAndOutputAndMarksErrors) {
    const QString input(1000, u'i');
    const QString output(1200, u'o');
    const QString prompt = ToolExplainerService::userPrompt(input, false, QStringLiteral("gmail_send"), output);
    const QStringList lines = prompt.split(u'\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Tool: gmail_send"));
    EXPECT_EQ(lines[1], QStringLiteral("Input:"));
    EXPECT_EQ(lines[2], QString(799, u'i') + QStringLiteral("…"));
    EXPECT_EQ(lines[3], QStringLiteral("Output:"));
    EXPECT_EQ(lines[4], output);  // exactly 1,200: sent whole

    EXPECT_EQ(ToolExplainerService::userPrompt(QStringLiteral("  "), true, QStringLiteral("t"), QStringLiteral(" ")),
              QStringLiteral("Tool: t\nError:\n(empty)"));
    EXPECT_EQ(ToolExplainerService::userPrompt(std::nullopt, false, QString(), std::nullopt),
              QStringLiteral("Tool: \nOutput:\n(empty)"));
    EXPECT_TRUE(ToolExplainerService::systemPrompt().endsWith(
        QStringLiteral("- Don't invent details the input/output don't contain.\n")));
}

TEST(ToolExplainerPrompt, StripsFences) {
    const std::vector<std::pair<const char *, const char *>> cases{
        {"```text\nYour agent added 2 and 2.\n```", "Your agent added 2 and 2."},
        {"  plain  ", "plain"},
        {"```", ""},
        {"```\n```", ""},
        {"```Your agent", "Your agent"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ToolExplainerService::stripFences(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(ScriptedAnthropic, ExplainsOnceAndKeepsTheExplanation) {
    server.enqueue(ScriptedResponse::json(200, reply(QStringLiteral("```\nYour agent added two and two.\n```"))));
    const auto first = explain(QStringLiteral("m1"));
    ASSERT_TRUE(first.ok) << first.text.toStdString();
    EXPECT_EQ(first.text, QStringLiteral("Your agent added two and two."));
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(body["system"].isString() ? body["system"].toString()
                                        : body["system"].toArray().last().toObject()["text"].toString(),
              ToolExplainerService::systemPrompt());
    EXPECT_EQ(sentUserPrompt(server.requests().first()),
              QStringLiteral("Tool: calculator\nInput:\n{\"expression\":\"2+2\"}\nOutput:\n4"));

    // Kept: the next plain request does not ask again; a forced one does.
    EXPECT_EQ(explain(QStringLiteral("m1")).text, first.text);
    EXPECT_EQ(server.requests().size(), 1);
    explainer.invalidate(QStringLiteral("m1"));
    server.enqueue(ScriptedResponse::json(200, reply(QStringLiteral("Your agent did maths again."))));
    EXPECT_EQ(explain(QStringLiteral("m1")).text, QStringLiteral("Your agent did maths again."));
    EXPECT_EQ(server.requests().size(), 2);
}

// Structured replies, empty replies and the service's own failure sentences
// are errors and are never kept: the next request asks the model again.
TEST_F(ScriptedAnthropic, FailuresAreShownAndNeverKept) {
    struct Case {
        ScriptedResponse response;
        QString expected;
    };
    const std::vector<Case> cases{
        {ScriptedResponse::json(200, reply(QStringLiteral("{\"summary\":\"x\"}"))), ToolExplainerService::kStructured},
        {ScriptedResponse::json(200, reply(QStringLiteral("[1]"))), ToolExplainerService::kStructured},
        {ScriptedResponse::json(200, reply(QStringLiteral("```json\n```"))), ToolExplainerService::kEmpty},
        {ScriptedResponse::json(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"slow"}})"),
         QStringLiteral("Explanation failed: I'm being rate-limited by Anthropic. Give it a moment and try again.")},
    };
    int asked = 0;
    for (const Case &c : cases) {
        server.enqueue(c.response);
        const auto result = explain(QStringLiteral("m2"));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(server.requests().size(), ++asked);
        EXPECT_FALSE(explainer.cached(QStringLiteral("m2")).has_value());
    }
}

// The utility service is the offline mock unless an Anthropic key is stored:
// with only another provider's key the explainer says a key is needed and
// never takes the mock's canned text for an explanation.
TEST(ToolExplainerKeys, NeedsTheKeyOfTheServiceBehindIt) {
    {
        SecureStorageService store;
        test::await(store.remove(storageKeyForProvider(QStringLiteral("anthropic"))));
        test::await(store.write(storageKeyForProvider(QStringLiteral("openai")), QStringLiteral("sk-openai-only")));
    }
    Container container;
    container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
        return std::make_unique<test::ManualClock>();
    });
    container.read(llmSettingsProvider);
    ASSERT_TRUE(test::spinUntil([&] { return !container.read(llmSettingsProvider).isLoading; }));
    ASSERT_FALSE(container.read(llmSettingsProvider).configuredProviderIds().isEmpty());

    auto explainer = container.hold(toolExplainerServiceProvider);
    const auto result = test::await(explainer->explain(QStringLiteral("m1"), std::nullopt, false,
                                                       QStringLiteral("current_time"), QStringLiteral("12:00")));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, ToolExplainerService::kNoKey);
    EXPECT_FALSE(explainer->cached(QStringLiteral("m1")).has_value());

    // Adding the Anthropic key rebuilds the explainer over the real client.
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    const QByteArray old = qgetenv("ANTHROPIC_BASE_URL");
    qputenv("ANTHROPIC_BASE_URL", server.baseUrl().toString().toUtf8());
    server.enqueue(ScriptedResponse::json(200, reply(QStringLiteral("Your agent read the clock."))));
    ASSERT_TRUE(test::await(container.read(llmSettingsNotifierProvider)
                                .setProviderKey(QStringLiteral("anthropic"), QStringLiteral("sk-ant-1"))));
    auto rebuilt = container.hold(toolExplainerServiceProvider);
    EXPECT_NE(rebuilt.get(), explainer.get());
    const auto retry = test::await(rebuilt->explain(QStringLiteral("m1"), std::nullopt, false,
                                                    QStringLiteral("current_time"), QStringLiteral("12:00")));
    EXPECT_TRUE(retry.ok);
    EXPECT_EQ(retry.text, QStringLiteral("Your agent read the clock."));
    qputenv("ANTHROPIC_BASE_URL", old);

    test::await(container.read(secureStorageProvider).deleteAll());
    test::await(container.read(secureStorageProvider).remove(storageKeyForProvider(QStringLiteral("anthropic"))));
    container.dispose();
}

} // namespace tool_explainer_test
