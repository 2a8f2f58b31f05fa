// Server-sent-event reading speed: a 1 MB Anthropic stream of 4-character
// text deltas, read whole and in 1-byte pieces, against a plain memchr line
// split of the same bytes (the floor any line reader pays).
#include "shared/services/llm/sse_reader.h"

#include <benchmark/benchmark.h>
#include <cstring>

using namespace corvanell;

namespace {

// Builds the test stream once and shares it between three benchmarks, so their bytes per second
// compare directly. Two of them push it through the SSE reader, in one piece or byte by byte,
// draining the reader after every append; the third only looks for newlines.
const QByteArray &stream() {
    static const QByteArray bytes = [] {
        QByteArray out;
        const QByteArray head = R"(event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")";
        int i = 0;
        while (out.size() < (1 << 20)) {
            out += head;
            // Runs from 1000 to 9999 and then starts over, so the text keeps its four characters
            // while neighbouring deltas differ.
            out += QByteArray::number(1000 + (i++ % 9000));  // four characters
            out += "\"}}\n\n";
        }
        out += "data: {\"type\":\"message_stop\"}\n\n";
        return out;
    }();
    return bytes;
}

// The piece size must be above zero, or the loop would not advance. The last piece is cut to the
// bytes left, and the returned sum depends on the parsed events and text, which keeps the parsing
// from being optimised away.
qint64 readSse(qsizetype pieceSize) {
    const QByteArray &bytes = stream();
    SseReader reader(&anthropicSseRule, AppLogger("Bench"));
    qint64 elements = 0;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        reader.append(QByteArrayView(bytes.constData() + at, std::min(pieceSize, bytes.size() - at)));
        for (auto e = reader.next(); e == SseReader::Event::text; e = reader.next()) ++elements;
    }
    return elements + reader.text().size();
}

void BM_SseWhole(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(readSse(stream().size()));
    state.SetBytesProcessed(state.iterations() * stream().size());
}

void BM_SseOneByte(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(readSse(1));
    state.SetBytesProcessed(state.iterations() * stream().size());
}

void BM_MemchrLines(benchmark::State &state) {
    const QByteArray &bytes = stream();
    for (auto _ : state) {
        qint64 lines = 0;
        const char *p = bytes.constData();
        const char *end = p + bytes.size();
        // The stream ends in a newline, so the last search covers zero bytes and returns null,
        // ending the loop.
        while (const void *nl = std::memchr(p, '\n', size_t(end - p))) {
            p = static_cast<const char *>(nl) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_MemchrLines);
BENCHMARK(BM_SseWhole);
BENCHMARK(BM_SseOneByte);
