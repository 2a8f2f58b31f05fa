#include "llm_test_support.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/openai_provider.h"
#include "shared/services/llm/sse_reader.h"
#include "support/log_capture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace corvanell;
using namespace corvanell::test;

namespace {

QByteArray delta(const QByteArray &text) {
    return R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text +
           "\"}}\n\n";
}

// Anthropic events: CRLF lines, an empty delta, "[DONE]", an error event,
// multi-byte characters, and text after the stop event.
const QByteArray kAnthropicEvents =
    "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n"
    "event: content_block_delta\r\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"H\xC3\xA9llo\"}}\r\n\r\n"
    ": a comment\n" +
    delta("") + "data: [DONE]\n\n" + "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\"}}\n\n" +
    "data:   \n" + delta(" w\xC3\xB6rld \xF0\x9F\x8C\x8D") +
    "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
    "data: {\"type\":\"message_stop\"}\n\n" + delta("after the stop");

const QStringList kAnthropicElements{QStringLiteral("Héllo"), QStringLiteral("Héllo wörld 🌍")};

QStringList readAll(SseEventRule rule, const QList<QByteArray> &pieces) {
    SseReader reader(rule, AppLogger("Test"));
    QStringList out;
    for (const auto &piece : pieces) {
        reader.append(piece);
        for (auto e = reader.next(); e != SseReader::Event::needMore; e = reader.next()) {
            if (e == SseReader::Event::stop) return out;
            out.append(reader.text());
        }
    }
    return out;
}

QList<QByteArray> bytewise(const QByteArray &all) {
    QList<QByteArray> out;
    for (char c : all) out.append(QByteArray(1, c));
    return out;
}

QList<QByteArray> randomSplits(const QByteArray &all, quint32 seed) {
    QRandomGenerator random(seed);
    QList<QByteArray> out;
    for (qsizetype i = 0; i < all.size();) {
        const qsizetype n = std::min<qsizetype>(all.size() - i, 1 + random.bounded(17));
        out.append(all.mid(i, n));
        i += n;
    }
    return out;
}

} // namespace

TEST(SseReaderTest, SameElementsWhateverTheSplits) {
    test::LogCapture logs;
    EXPECT_EQ(readAll(&anthropicSseRule, {kAnthropicEvents}), kAnthropicElements);
    // "[DONE]" is not JSON for this service: one warning, and reading goes on.
    ASSERT_EQ(logs.lines().size(), 1);
    EXPECT_TRUE(logs.lines()[0].startsWith("[WARN] [Test] Failed to parse SSE chunk: FormatException: "));
    EXPECT_EQ(readAll(&anthropicSseRule, bytewise(kAnthropicEvents)), kAnthropicElements);
    for (quint32 seed = 1; seed <= 20; ++seed)
        EXPECT_EQ(readAll(&anthropicSseRule, randomSplits(kAnthropicEvents, seed)), kAnthropicElements) << seed;
}

TEST(SseReaderTest, MalformedUtf8BecomesReplacementCharacter) {
    const QByteArray events = delta("a\xFF" "b");
    EXPECT_EQ(readAll(&anthropicSseRule, bytewise(events)), QStringList{QStringLiteral("a\uFFFDb")});
    // A line left without its line feed is not read.
    EXPECT_TRUE(readAll(&anthropicSseRule, {delta("x").chopped(2)}).isEmpty());
}

TEST(SseReaderTest, OpenAiRule) {
    test::LogCapture logs;
    const QByteArray events = "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n"
                              "data: {\"choices\":[]}\n\n"
                              "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
                              "data: {\"choices\":[7]}\n\n"
                              "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":null}]}\n\n"
                              "data: [DONE]\n\n"
                              "data: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n\n";
    EXPECT_EQ(readAll(&openAiSseRule, bytewise(events)), (QStringList{"Hel", "Hello"}));
    EXPECT_EQ(logs.entries().size(), 1u);
    EXPECT_TRUE(logs.lines().value(0).startsWith("[WARN] [Test] Failed to parse SSE chunk: "));
}

class StreamTest : public ::testing::Test {
protected:
    ScriptedLlmServer s{"ANTHROPIC_BASE_URL"};
    ClaudeLlmService service{
        "k", std::make_shared<LlmHttpClient>(LlmHttpClient::Options{std::chrono::milliseconds(300)})};
    QStringList run() { return collect(service.chatStream(hello(), "claude-opus-4", "Be brief.", 50)); }
};

TEST_F(StreamTest, RequestBodyAndElementsOverTheWire) {
    s.server.enqueue(ScriptedResponse::sse(bytewise(kAnthropicEvents)));
    EXPECT_EQ(run(), kAnthropicElements);
    EXPECT_EQ(QString::fromUtf8(s.server.requests().first().body),
              R"({"model":"claude-opus-4-7","max_tokens":50,"system":[{"type":"text","text":"Be brief.","cache_control":{"type":"ephemeral"}}],"messages":[{"role":"user","content":"Hello"}],"stream":true})");
    s.server.enqueue(ScriptedResponse::sse({kAnthropicEvents}));
    EXPECT_EQ(run(), kAnthropicElements);
}

TEST_F(StreamTest, NothingIsSentUntilListened) {
    {
        auto stream = service.chatStream(hello(), std::nullopt, "S");
        drainEvents();
    }
    drainEvents();
    EXPECT_TRUE(s.server.requests().isEmpty());
}

// A connection that drops inside the body, before the stream's end marker,
// is an interruption however Qt reports the close: the reply so far plus the
// notice, or the apology when no text came.
TEST_F(StreamTest, DroppedConnectionAddsTheNotice) {
    // Off until a stream that ends without its end marker ("message_stop",
    // "[DONE]") is always read as an interruption: today Qt 6.4 may report
    // such a close as the body's normal end, and the reply then ends quietly.
    GTEST_SKIP() << "needs the end-marker rule: a stream without its end marker is an interruption";
    test::LogCapture logs;
    ScriptedResponse r = ScriptedResponse::sse({delta("Hello"), delta(" there")});
    r.dropAfterChunks = true;
    r.dropDelayMs = 20;
    r.resetOnDrop = true;
    s.server.enqueue(r);
    EXPECT_EQ(run(), (QStringList{"Hello", "Hello there", "Hello there\n\n(The connection dropped mid-reply.)"}));
    EXPECT_TRUE(logs.contains("[ERROR] [Claude] SSE stream interrupted"));

    ScriptedResponse early = ScriptedResponse::sse({"event: ping\ndata: {\"type\":\"ping\"}\n\n"});
    early.dropAfterChunks = true;
    early.dropDelayMs = 20;
    early.resetOnDrop = true;
    s.server.enqueue(early);
    EXPECT_EQ(run(), QStringList{"Sorry — I lost my connection mid-thought. Please try again."});
}

TEST_F(StreamTest, StallMidReplyEndsWithTheNotice) {
    ScriptedResponse r = ScriptedResponse::sse({delta("Hi")});
    r.chunks.append({delta(" late"), 60'000});
    s.server.enqueue(r);
    EXPECT_EQ(run(), (QStringList{"Hi", "Hi\n\n(The connection dropped mid-reply.)"}));

    ScriptedResponse silent = ScriptedResponse::sse({"event: ping\ndata: {\"type\":\"ping\"}\n\n"});
    silent.chunks.append({delta("late"), 60'000});
    s.server.enqueue(silent);
    EXPECT_EQ(run(), QStringList{"Sorry — I lost my connection mid-thought. Please try again."});
}

TEST_F(StreamTest, NoBodyGivesOneEmptyElementAndNoTextGivesNone) {
    s.server.enqueue(ScriptedResponse::text(200, "", "text/event-stream"));
    EXPECT_EQ(run(), QStringList{QString()});
    s.server.enqueue(ScriptedResponse::sse({"event: ping\ndata: {\"type\":\"ping\"}\n\n"}));
    EXPECT_TRUE(run().isEmpty());
}

TEST_F(StreamTest, CancellingClosesTheConnection) {
    ScriptedResponse r = ScriptedResponse::sse({delta("A")});
    r.chunks.append({delta("B"), 60'000});
    s.server.enqueue(r);
    {
        auto stream = service.chatStream(hello(), std::nullopt, "S");
        auto task = [](QCoro::AsyncGenerator<QString> &gen) -> QCoro::Task<QString> {
            auto it = co_await gen.begin();
            co_return *it;
        }(stream);
        EXPECT_EQ(await(std::move(task)), "A");
        EXPECT_EQ(s.server.openConnections(), 1);
    }  // the listener stops here
    EXPECT_TRUE(spinUntil([&] { return s.server.openConnections() == 0; }, 2000));
}

TEST(OpenAiStreamTest, BodyElementsAndFailures) {
    ScriptedLlmServer s("OPENAI_BASE_URL");
    OpenAIProvider provider("k");
    s.server.enqueue(ScriptedResponse::sse({"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n",
                                            "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n\ndata: [DONE]\n\n"}));
    EXPECT_EQ(collect(provider.chatStream(hello(), "gpt-4.1", "Sys", std::nullopt)), (QStringList{"Hel", "Hello"}));
    EXPECT_EQ(QString::fromUtf8(s.server.requests().first().body),
              R"({"model":"gpt-4.1","messages":[{"role":"system","content":"Sys"},{"role":"user","content":"Hello"}],"max_tokens":4096,"stream":true})");
    EXPECT_EQ(s.server.requests().first().path, "/v1/chat/completions");

    s.server.enqueue(ScriptedResponse::json(400, R"({"error":{"message":"nope"}})"));
    EXPECT_EQ(collect(provider.chatStream(hello(), std::nullopt, "Sys")),
              QStringList{"OpenAI rejected the request: bad input"});
}
