/*
 * Tests how streamed replies are read, first with the event reader alone and then through whole
 * services talking to a scripted HTTP server. The reader takes bytes through append, is asked for
 * events with next until it needs more, and holds the reply text gathered so far. The services
 * turn this into stream elements that each repeat the text so far, with a failure as the last
 * element when a reply breaks off. A scripted response has to be queued before the stream that
 * consumes it is collected. The same event constants and splitting helpers serve both levels, so a
 * reply cut into single bytes must give the same result as one sent whole.
 */
#include "llm_test_support.h"
#include "support/manual_clock.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/fallback_llm_service.h"
#include "shared/services/llm/mock_llm_service.h"
#include "shared/services/llm/openai_provider.h"
#include "shared/services/llm/sse_reader.h"
#include "support/log_capture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace sse_stream_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Builds one complete event with its closing blank line. The text goes in unescaped, so it must
// already be valid inside a JSON string. There is no "event:" line, so the reader has to go by the
// type inside the data.
QByteArray delta(const QByteArray &text) {
    return R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text +
           "\"}}\n\n";
}

// Anthropic events: CRLF lines, an empty delta, "[DONE]", multi-byte
// characters, and text after the stop event.
const QByteArray kAnthropicEvents =
    "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n"
    "event: content_block_delta\r\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"H\xC3\xA9llo\"}}\r\n\r\n"
    ": a comment\n" +
    delta("") + "data: [DONE]\n\n" + "data:   \n" + delta(" w\xC3\xB6rld \xF0\x9F\x8C\x8D") +
    "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
    "data: {\"type\":\"message_stop\"}\n\n" + delta("after the stop");

// Four deltas give two elements: the empty one adds none, and the one after the stop event is not
// read. The second element repeats the first because elements hold the whole text so far.
const QStringList kAnthropicElements{QStringLiteral("Héllo"), QStringLiteral("Héllo wörld 🌍")};

// Returns the elements up to the stop event or the end of the input. Use it on input without error
// events: a failed reader reports failed again on the next call, and the inner loop leaves only on
// needMore or stop.
QStringList readAll(SseEventRule rule, const QList<QByteArray> &pieces) {
    SseReader reader(rule, AppLogger("Test"));
    QStringList out;
    for (const auto &piece : pieces) {
        reader.append(piece);
        // One piece may complete several events, or none, so the reader is drained before the next
        // piece is added.
        for (auto e = reader.next(); e != SseReader::Event::needMore; e = reader.next()) {
            if (e == SseReader::Event::stop) return out;
            out.append(reader.text());
        }
    }
    return out;
}

// The hardest split: it separates the CR from its LF and cuts through multi-byte characters, such
// as the four bytes of the globe.
QList<QByteArray> bytewise(const QByteArray &all) {
    QList<QByteArray> out;
    for (char c : all) out.append(QByteArray(1, c));
    return out;
}

// Cuts the input into pieces of 1 to 17 bytes. The same seed gives the same cuts, so a failing
// seed can be run again.
QList<QByteArray> randomSplits(const QByteArray &all, quint32 seed) {
    QRandomGenerator random(seed);
    QList<QByteArray> out;
    for (qsizetype i = 0; i < all.size();) {
        // bounded(17) yields 0 to 16, so adding 1 keeps the loop moving. With 5 bytes left and a
        // draw of 9, the piece is the remaining 5.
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
    // The log count is checked before these reads because each of them meets "[DONE]" again and
    // adds its own warning.
    EXPECT_EQ(readAll(&anthropicSseRule, bytewise(kAnthropicEvents)), kAnthropicElements);
    for (quint32 seed = 1; seed <= 20; ++seed)
        EXPECT_EQ(readAll(&anthropicSseRule, randomSplits(kAnthropicEvents, seed)), kAnthropicElements) << seed;
}

TEST(SseReaderTest, MalformedUtf8BecomesReplacementCharacter) {
    // The literal is split because "\xFFb" would be read as one longer hex escape, b being a hex
    // digit.
    const QByteArray events = delta("a\xFF" "b");
    // The bad byte becomes a single U+FFFD and the text on both sides survives, even when the byte
    // arrives in a piece of its own.
    EXPECT_EQ(readAll(&anthropicSseRule, bytewise(events)), QStringList{QStringLiteral("a\uFFFDb")});
    // A line left without its line feed is not read.
    EXPECT_TRUE(readAll(&anthropicSseRule, {delta("x").chopped(2)}).isEmpty());
}

TEST(SseReaderTest, OpenAiRule) {
    test::LogCapture logs;
    // The role-only delta and the empty choices list are passed over silently. The choice that is
    // a number costs the one expected warning, after which reading goes on to "lo". Here "[DONE]"
    // is the end marker, so "late" must not appear.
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

TEST(SseReaderTest, ErrorEventsEndTheReading) {
    // Stepped by hand rather than through readAll, since the failed events themselves are under
    // test.
    SseReader anthropic(&anthropicSseRule, AppLogger("Test"));
    anthropic.append(delta("Hi") +
                     R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})" "\n\n" +
                     delta(" late"));
    EXPECT_EQ(anthropic.next(), SseReader::Event::text);
    EXPECT_EQ(anthropic.next(), SseReader::Event::failed);
    EXPECT_EQ(anthropic.failure(), "overloaded_error: Overloaded");
    // Failure is final: asking again gives the same answer instead of moving on to " late", and
    // the text received before it stays readable.
    EXPECT_EQ(anthropic.next(), SseReader::Event::failed);
    EXPECT_EQ(anthropic.text(), "Hi");
    // An error event does not count as the end marker, which lets a caller tell a finished reply
    // from a broken one.
    EXPECT_FALSE(anthropic.stopped());

    SseReader openAi(&openAiSseRule, AppLogger("Test"));
    // The first chunk has an error key set to null, which is not a failure. The second has both an
    // error and a choice, and the error wins; its numeric code is written in front of the message.
    openAi.append(R"(data: {"choices":[{"delta":{"content":"a"}}],"error":null})" "\n\n"
                  R"(data: {"error":{"code":502,"message":"Provider disconnected"},"choices":[{"delta":{"content":""},"finish_reason":"error"}]})" "\n\n");
    EXPECT_EQ(openAi.next(), SseReader::Event::text);
    EXPECT_EQ(openAi.next(), SseReader::Event::failed);
    EXPECT_EQ(openAi.failure(), "502: Provider disconnected");
}

// Anthropic's start event carries the input counts and a first output count;
// each message delta carries running totals that replace the counts they
// name. A count that is not a number, or a usage that is not an object,
// changes nothing.
const QByteArray kStartWithCache =
    "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m\",\"usage\":"
    "{\"input_tokens\":10,\"cache_creation_input_tokens\":4000,\"cache_read_input_tokens\":20000,"
    "\"output_tokens\":1}}}\n\n";
// The 5 replaces the start event's 1 instead of adding to it, and the null leaves the cache-read
// count at 20000.
const QByteArray kDeltaUsage =
    "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
    "\"usage\":{\"output_tokens\":5,\"cache_read_input_tokens\":null}}\n\n";

TEST(SseReaderTest, AnthropicUsageKeepsTheLatestReportOfEachCount) {
    struct Case {
        const char *name;
        QByteArray events;
        // Values are in the order input, output, cache creation, cache read, then a flag that is
        // true in the rows where counts were reported.
        LlmUsage usage;
    };
    // In the running-totals row, 10 becomes 12, 1 becomes 9 and 4000 becomes 0, because a zero is
    // a real count; cache reads stay at 20000 since the delta does not name them. The last row's
    // usage of 7 is not an object, so everything keeps its default.
    const QList<Case> cases{
        {"start and delta", kStartWithCache + delta("Hi") + kDeltaUsage, {10, 5, 4000, 20000, true}},
        {"start only (cut off)", kStartWithCache + delta("Hi"), {10, 1, 4000, 20000, true}},
        {"delta with running input totals",
         kStartWithCache + delta("Hi") +
             R"(data: {"type":"message_delta","usage":{"input_tokens":12,"output_tokens":9,"cache_creation_input_tokens":0}})"
             "\n\n",
         {12, 9, 0, 20000, true}},
        {"no usage anywhere",
         "data: {\"type\":\"message_start\",\"message\":{}}\n\n" + delta("Hi") +
             "data: {\"type\":\"message_delta\",\"usage\":7}\n\n",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stop event is added here for all rows, so even the row without a message delta ends
        // in a regular stop. Each row is read whole and byte by byte.
        for (const auto &pieces : {QList<QByteArray>{c.events + "data: {\"type\":\"message_stop\"}\n\n"},
                                   bytewise(c.events + "data: {\"type\":\"message_stop\"}\n\n")}) {
            SseReader reader(&anthropicSseRule, AppLogger("Test"));
            QStringList texts;
            for (const auto &piece : pieces) {
                reader.append(piece);
                for (auto e = reader.next(); e == SseReader::Event::text; e = reader.next()) texts << reader.text();
            }
            // Usage events must not produce text elements of their own.
            EXPECT_EQ(texts, QStringList{"Hi"});
            EXPECT_EQ(reader.usage(), c.usage);
        }
    }
}

// Shares one scripted server and one Claude service per test; a test queues its responses on the
// server and then collects a stream from the service.
class StreamTest : public ::testing::Test {
protected:
    // Declared before the service because members are built in this order and destroyed in
    // reverse: the server is there when the service is made and outlives it.
    ScriptedLlmServer s{"ANTHROPIC_BASE_URL"};
    // The 300 ms limit keeps the stall tests short, as their next chunk is 60 s away.
    ClaudeLlmService service{
        "k", std::make_shared<LlmHttpClient>(LlmHttpClient::Options{std::chrono::milliseconds(300)})};
    QStringList run() {
        return collect(service.chatStream(
            {.messages = hello(), .modelId = "claude-opus-4", .systemPrompt = "Be brief.", .maxOutputTokens = 50}));
    }
};

TEST_F(StreamTest, RequestBodyAndElementsOverTheWire) {
    s.server.enqueue(ScriptedResponse::sse(bytewise(kAnthropicEvents)));
    EXPECT_EQ(run(), kAnthropicElements);
    // Compared as exact text, so key order counts as well as values. The request asked for
    // "claude-opus-4" and "claude-opus-4-7" goes out, so the service maps the model id before
    // sending.
    EXPECT_EQ(QString::fromUtf8(s.server.requests().first().body),
              R"({"model":"claude-opus-4-7","max_tokens":50,"system":[{"type":"text","text":"Be brief.","cache_control":{"type":"ephemeral"}}],"messages":[{"role":"user","content":"Hello"}],"stream":true})");
    s.server.enqueue(ScriptedResponse::sse({kAnthropicEvents}));
    EXPECT_EQ(run(), kAnthropicElements);
}

// The counts reach the caller's usage whether the reply ends with its end
// marker or is cut off after the start event; a stream that reports none
// leaves the usage as it was.
TEST_F(StreamTest, ReportedCountsReachTheRequestsUsage) {
    // The usage object is shared with the request, which fills it while the stream runs, so it is
    // read after collect has finished. Each run gets a new one, so counts cannot carry over.
    const auto runWithUsage = [&](ScriptedResponse response) {
        s.server.enqueue(std::move(response));
        auto usage = std::make_shared<LlmUsage>();
        collect(service.chatStream({.messages = hello(), .systemPrompt = "S", .streamUsage = usage}));
        return *usage;
    };
    EXPECT_EQ(runWithUsage(ScriptedResponse::sse(
                  {kStartWithCache, delta("Hi"), kDeltaUsage, "data: {\"type\":\"message_stop\"}\n\n"})),
              (LlmUsage{10, 5, 4000, 20000, true}));

    test::LogCapture logs;
    ScriptedResponse cut = ScriptedResponse::sse({kStartWithCache, delta("Hi")});
    // The connection drops with no message delta and no stop event, so the output count stays at
    // the start event's 1. The 20 ms delay is well under the client's 300 ms limit, so the drop
    // ends this stream, not a timeout.
    cut.dropAfterChunks = true;
    cut.dropDelayMs = 20;
    EXPECT_EQ(runWithUsage(cut), (LlmUsage{10, 1, 4000, 20000, true}));

    // These events include a message_start without usage, and the 500 below has no stream at all;
    // both must leave the default value.
    EXPECT_EQ(runWithUsage(ScriptedResponse::sse(bytewise(kAnthropicEvents))), LlmUsage{});
    EXPECT_EQ(runWithUsage(ScriptedResponse::json(500, R"({"error":{"message":"down"}})")), LlmUsage{});
}

TEST_F(StreamTest, NothingIsSentUntilListened) {
    {
        // The stream is made but begin is not called on it. Events are processed once while it
        // exists and once after it is destroyed, so a request sent at either moment would show up.
        auto stream = service.chatStream({.messages = hello(), .systemPrompt = "S"});
        drainEvents();
    }
    drainEvents();
    EXPECT_TRUE(s.server.requests().isEmpty());
}

// A reply that ends in any way other than the service's end marker is cut
// off: however Qt reports the close (as an error or as the body's end), the
// last element carries the notice, or the lost-connection sentence when no
// text had arrived.
TEST_F(StreamTest, RepliesCutOffEndAsInterruptions) {
    // An event without text: the reply has begun, but there is nothing to show yet.
    const QByteArray ping = "event: ping\ndata: {\"type\":\"ping\"}\n\n";
    const QByteArray errorEvent =
        "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n";
    const QString lost = QStringLiteral("Sorry — I lost my connection mid-thought. Please try again.");
    const QString notice = QStringLiteral("\n\n(The connection dropped mid-reply.)");
    // closed and reset both drop the connection, the latter with a reset; finished lets the body
    // end normally, still without the end marker.
    enum Ending { closed, reset, finished };
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        Ending ending;
        QStringList elements;
    };
    // Failures are compared as failedWith strings. After text, the last element repeats all of it
    // with the notice added, so a caller that shows only the latest element loses nothing. With no
    // text, the lost-connection sentence stands alone.
    const QList<Case> cases{
        {"closed after a chunk", {delta("Hello"), delta(" there")}, closed,
         {"Hello", "Hello there", failedWith("Hello there" + notice)}},
        {"reset after a chunk", {delta("Hello"), delta(" there")}, reset,
         {"Hello", "Hello there", failedWith("Hello there" + notice)}},
        {"body ended without message_stop", {delta("Hello")}, finished, {"Hello", failedWith("Hello" + notice)}},
        {"closed before any text", {ping}, closed, {failedWith(lost)}},
        {"reset before any text", {ping}, reset, {failedWith(lost)}},
        {"error event before text", {ping, errorEvent, delta("late")}, finished, {failedWith(lost)}},
        {"error event after text", {delta("Hi"), errorEvent, delta(" late")}, closed,
         {"Hi", failedWith("Hi" + notice)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs;
        ScriptedResponse r = ScriptedResponse::sse(c.pieces);
        // finished sets neither flag, closed sets the first, reset sets both.
        r.dropAfterChunks = c.ending != finished;
        r.resetOnDrop = c.ending == reset;
        r.dropDelayMs = 20;
        s.server.enqueue(r);
        EXPECT_EQ(run(), c.elements);
        EXPECT_TRUE(logs.contains("[ERROR] [Claude] SSE stream interrupted"));
    }
}

TEST_F(StreamTest, StallMidReplyEndsWithTheNotice) {
    ScriptedResponse r = ScriptedResponse::sse({delta("Hi")});
    // The chunk is due after 60,000 ms, far beyond the fixture's 300 ms, so " late" must not
    // arrive and the stall itself ends the stream.
    r.chunks.append({delta(" late"), 60'000});
    s.server.enqueue(r);
    EXPECT_EQ(run(), (QStringList{"Hi", failedWith("Hi\n\n(The connection dropped mid-reply.)")}));

    // Here a ping got through before the silence. It is not text, so the result is the
    // lost-connection sentence and not the notice.
    ScriptedResponse silent = ScriptedResponse::sse({"event: ping\ndata: {\"type\":\"ping\"}\n\n"});
    silent.chunks.append({delta("late"), 60'000});
    s.server.enqueue(silent);
    EXPECT_EQ(run(), QStringList{failedWith("Sorry — I lost my connection mid-thought. Please try again.")});
}

TEST_F(StreamTest, NoBodyGivesOneEmptyElementAndNoTextGivesNone) {
    // An empty body with status 200 is not treated as an interruption, although no end marker
    // came: it gives one successful element holding an empty string.
    s.server.enqueue(ScriptedResponse::text(200, "", "text/event-stream"));
    EXPECT_EQ(run(), QStringList{QString()});
    // With an end marker but no text there are no elements at all, so a caller must be ready for
    // an empty stream.
    s.server.enqueue(ScriptedResponse::sse(
        {"event: ping\ndata: {\"type\":\"ping\"}\n\n", "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"}));
    EXPECT_TRUE(run().isEmpty());
}

TEST_F(StreamTest, CancellingClosesTheConnection) {
    ScriptedResponse r = ScriptedResponse::sse({delta("A")});
    // The second chunk is far off, so the response is still open on the server when the listener
    // leaves.
    r.chunks.append({delta("B"), 60'000});
    s.server.enqueue(r);
    {
        auto stream = service.chatStream({.messages = hello(), .systemPrompt = "S"});
        // The stream is passed as a parameter and not captured: the lambda is a temporary, and
        // captures would be gone by the time the coroutine resumes. The reference stays valid
        // because the stream outlives the task. Reading stops at the first element, leaving the
        // stream suspended in mid-reply.
        auto task = [](LlmStream &gen) -> QCoro::Task<QString> {
            auto it = co_await gen.begin();
            co_return (*it).valueOr(QStringLiteral("failed"));
        }(stream);
        EXPECT_EQ(await(std::move(task)), "A");
        EXPECT_EQ(s.server.openConnections(), 1);
    }  // the listener stops here
    // The close reaches the server through the event loop, so the count is polled for up to 2 s
    // instead of checked at once.
    EXPECT_TRUE(spinUntil([&] { return s.server.openConnections() == 0; }, 2000));
}

// A warm-up opens the connection the first request then goes out on, sends
// nothing on it, and opens no second one for the same server; the wrapper
// the turns use passes it on, and a service without a server opens nothing.
TEST(WarmUpTest, OpensTheConnectionTheFirstRequestUsesAndSendsNothing) {
    // Declared outside the cases because the OpenAI row's factory captures it by reference and the
    // wrapper it builds uses it later.
    ManualClock clock(QDateTime::currentDateTime());
    struct Case {
        const char *name;
        const char *envName;
        // A factory and not a ready service, because the service must be created after the row's
        // server has been set up for the environment variable.
        std::function<std::shared_ptr<LlmService>()> make;
        QByteArray reply;
        QString firstElement;
    };
    const QList<Case> cases{
        {"Anthropic", "ANTHROPIC_BASE_URL", [] { return std::make_shared<ClaudeLlmService>("k"); }, kAnthropicEvents,
         kAnthropicElements.first()},
        {"OpenAI through the retry wrapper", "OPENAI_BASE_URL",
         [&] { return std::make_shared<FallbackLlmService>(std::make_shared<OpenAIProvider>("k"), clock); },
         "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\ndata: [DONE]\n\n", "Hi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLlmServer s(c.envName);
        const std::shared_ptr<LlmService> service = c.make();
        service->warmUp();
        // The repeated call must reuse the first connection; the accepted count below stays at 1.
        service->warmUp();
        ASSERT_TRUE(spinUntil([&] { return s.server.openConnections() == 1; }, 2000));
        // Gives a second connection or a stray request the chance to arrive before the counts are
        // checked.
        drainEvents();
        EXPECT_EQ(s.server.acceptedConnections(), 1);
        EXPECT_TRUE(s.server.requests().isEmpty());

        // Taken at the moment the request arrives, so it shows which connections existed then.
        // Starting at 0 makes the check below fail if the signal does not fire.
        int acceptedAtRequest = 0;
        QObject::connect(&s.server, &ScriptedHttpServer::requestReceived,
                         [&] { acceptedAtRequest = s.server.acceptedConnections(); });
        s.server.enqueue(ScriptedResponse::sse({c.reply}));
        const QStringList elements = collect(service->chatStream({.messages = hello(), .systemPrompt = "S"}));
        ASSERT_FALSE(elements.isEmpty());
        EXPECT_EQ(elements.first(), c.firstElement);
        EXPECT_EQ(acceptedAtRequest, 1);  // the request went out on the warmed connection
    }
    // The offline mock has no server: nothing to open, nothing to fail.
    MockLlmService(clock).warmUp();
}

TEST(OpenAiStreamTest, BodyElementsAndFailures) {
    ScriptedLlmServer s("OPENAI_BASE_URL");
    OpenAIProvider provider("k");
    s.server.enqueue(ScriptedResponse::sse({"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n",
                                            "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n\ndata: [DONE]\n\n"}));
    EXPECT_EQ(collect(provider.chatStream({.messages = hello(), .modelId = "gpt-4.1", .systemPrompt = "Sys"})),
              (QStringList{"Hel", "Hello"}));
    // The system prompt travels as the first message, and 4096 is sent although the request names
    // no output limit. Unlike the Claude alias above, this model id goes out unchanged.
    EXPECT_EQ(QString::fromUtf8(s.server.requests().first().body),
              R"({"model":"gpt-4.1","messages":[{"role":"system","content":"Sys"},{"role":"user","content":"Hello"}],"max_tokens":4096,"stream":true})");
    EXPECT_EQ(s.server.requests().first().path, "/v1/chat/completions");

    // The user sees "bad input" and not the server's own "nope".
    s.server.enqueue(ScriptedResponse::json(400, R"({"error":{"message":"nope"}})"));
    EXPECT_EQ(collect(provider.chatStream({.messages = hello(), .systemPrompt = "Sys"})),
              QStringList{failedWith("OpenAI rejected the request: bad input")});

    // Without "[DONE]", or with an error chunk, the reply is cut off.
    const QByteArray hel = "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n";
    const QByteArray error = "data: {\"error\":{\"code\":502,\"message\":\"Provider disconnected\"}}\n\n";
    const QString lost = QStringLiteral("Sorry — I lost my connection mid-thought. Please try again.");
    const QString dropped = QStringLiteral("Hel\n\n(The connection dropped mid-reply.)");
    // In the second and third rows "[DONE]" follows the error chunk. The error has already ended
    // the reading, so the marker does not turn the reply into a complete one.
    const QList<std::pair<QList<QByteArray>, QStringList>> cut{
        {{hel}, {"Hel", failedWith(dropped)}},
        {{error, "data: [DONE]\n\n"}, {failedWith(lost)}},
        {{hel, error, "data: [DONE]\n\n"}, {"Hel", failedWith(dropped)}},
    };
    for (const auto &[pieces, elements] : cut) {
        test::LogCapture logs;
        s.server.enqueue(ScriptedResponse::sse(pieces));
        EXPECT_EQ(collect(provider.chatStream({.messages = hello(), .systemPrompt = "Sys"})), elements);
        EXPECT_TRUE(logs.contains("[ERROR] [OpenAI] SSE stream interrupted"));
    }
}

// Every way a streamed reply fails ends the stream with a typed failure,
// never with reply text: refused before the stream, refused or overloaded
// inside it, the connection dropped or stalled in the middle.
TEST_F(StreamTest, EachFailureEndsTheStreamAsATypedFailure) {
    const QString lost = QStringLiteral("Sorry — I lost my connection mid-thought. Please try again.");
    const QString notice = QStringLiteral("\n\n(The connection dropped mid-reply.)");
    // The type is the part that varies, as it decides the failure kind expected below.
    const auto errorEvent = [](const char *type) {
        return QByteArray("event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"") + type +
               "\",\"message\":\"m\"}}\n\n";
    };
    // Drops the connection after the last chunk, so a reply without an error event ends as a
    // network failure.
    const auto dropped = [](QList<QByteArray> pieces) {
        ScriptedResponse r = ScriptedResponse::sse(std::move(pieces));
        r.dropAfterChunks = true;
        r.dropDelayMs = 20;
        return r;
    };
    ScriptedResponse stalled = ScriptedResponse::sse({delta("Hi")});
    stalled.chunks.append({delta(" late"), 60'000});
    const struct Case {
        const char *name;
        ScriptedResponse response;
        QStringList texts;  // the elements before the failure
        // Before the stream the kind follows the HTTP status: 401 is auth, 429 is rateLimited, 500
        // is unavailable. Inside it, the kind follows the error event's type, or is network for a
        // drop and timeout for a stall.
        FailureKind kind;
        // Once a stream has begun, the sentence no longer depends on the kind: it is the text so
        // far plus the notice, or the lost-connection sentence. A caller that must tell a refused
        // key from a dropped line has to look at the kind.
        QString userText;
    } cases[] = {
        {"401 before the stream",
         ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error"}})"), {},
         FailureKind::auth,
         "That API key doesn't look right to me. Open Settings → AI Provider and double-check what you pasted."},
        {"500 before the stream", ScriptedResponse::json(500, "{}"), {}, FailureKind::unavailable,
         "Anthropic's servers are having a rough time. Try again in a minute."},
        {"429 before the stream", ScriptedResponse::json(429, "{}"), {}, FailureKind::rateLimited,
         "I'm being rate-limited by Anthropic. Give it a moment and try again."},
        {"key refused mid-stream", dropped({delta("Hel"), errorEvent("authentication_error")}), {"Hel"},
         FailureKind::auth, "Hel" + notice},
        {"rate limited mid-stream", dropped({delta("Hel"), errorEvent("rate_limit_error")}), {"Hel"},
         FailureKind::rateLimited, "Hel" + notice},
        {"overloaded before any text", dropped({errorEvent("overloaded_error")}), {}, FailureKind::unavailable, lost},
        {"connection dropped mid-stream", dropped({delta("Hel"), delta("lo")}), {"Hel", "Hello"},
         FailureKind::network, "Hello" + notice},
        {"stalled mid-stream", stalled, {"Hi"}, FailureKind::timeout, "Hi" + notice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs;
        s.server.enqueue(c.response);
        // Keeps the elements as results, where collect would give strings, because kind and detail
        // are checked separately.
        const QList<Result<QString>> elements =
            await(collectStream(service.chatStream({.messages = hello(), .systemPrompt = "S"})));
        // Exactly one element follows the texts, and that is the failure. The check must stop the
        // test on a mismatch, since the indexing below relies on it.
        ASSERT_EQ(elements.size(), c.texts.size() + 1);
        for (qsizetype i = 0; i < c.texts.size(); ++i) {
            ASSERT_TRUE(elements[i].ok());
            EXPECT_EQ(*elements[i], c.texts[i]);
        }
        ASSERT_FALSE(elements.last().ok());
        EXPECT_EQ(elements.last().failure().kind, c.kind);
        EXPECT_EQ(elements.last().failure().userText, c.userText);
        // The wording of the detail is left open; it just has to be filled in.
        EXPECT_FALSE(elements.last().failure().detail.isEmpty());
    }
}

} // namespace sse_stream_test
