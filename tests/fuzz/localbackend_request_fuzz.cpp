// Bytes a client might send the local backend: the request parser, the
// token check and the log escaping.
#include "fuzz_driver.h"

#include "localbackend/http_message.h"
#include "localbackend/jwt_codec.h"
#include "localbackend/log_text.h"

using namespace corvanell::localbackend;

// Besides ordinary requests, these cover bare line feeds, two requests in one buffer, a negative
// length next to a chunked encoding, a three-part token and a percent-encoded control character.
std::vector<std::string> fuzzSeeds() {
    return {
        "GET /rest/v1/agents?select=*&id=eq.a HTTP/1.1\r\nHost: x\r\napikey: k\r\n\r\n",
        "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
        "GET /health HTTP/1.1\nHost: x\n\nGET /health HTTP/1.0\n\n",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\nTransfer-Encoding: chunked\r\n\r\n",
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjFlMzAwfQ.c2ln",
        "GET /%1B[31m HTTP/1.1\r\n\r\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built once and kept across inputs, so the key stays the same for the whole run.
    static const JwtCodec codec(QByteArray(48, 'k'));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string input(bytes.constData(), size_t(bytes.size()));

    constexpr qsizetype kMaxHeader = 4096, kMaxBody = 65536;
    const ParsedRequest parsed = parseRequest(bytes, kMaxHeader, kMaxBody);
    switch (parsed.state) {
    case ParsedRequest::ready:
        // A finished request must use up at least one byte, or a caller looping over the buffer
        // would make no progress, and no more bytes than it was given.
        FUZZ_CHECK(parsed.consumed > 0 && parsed.consumed <= bytes.size(), input);
        FUZZ_CHECK(parsed.request.body.size() <= kMaxBody, input);
        break;
    // The parser must ask for more than it already has, or a caller waiting for that size would
    // retry at once with the same bytes.
    case ParsedRequest::needMore: FUZZ_CHECK(parsed.wanted > bytes.size(), input); break;
    case ParsedRequest::failed: FUZZ_CHECK(parsed.failure.status >= 400, input); break;
    }
    // A client can never pass the token check without the secret.
    FUZZ_CHECK(!codec.verify(bytes, 0).ok(), input);
    for (const QChar c : escapedForLog(QString::fromUtf8(bytes))) FUZZ_CHECK(c.category() != QChar::Other_Control, input);
    return 0;
}
