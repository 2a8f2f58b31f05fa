#pragma once

#include "shared/services/llm/llm_types.h"

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A streamed reply: each element is the whole reply so far, and a failure,
// when there is one, is the last element.
using LlmStream = QCoro::AsyncGenerator<Result<QString>>;

// The one contract every caller of a language model uses. No operation
// throws: a failure becomes a reply whose stop reason is `error`, or the
// `Failure` that ends a stream, carrying a sentence for the user; `chat`
// gives it as a `Failure`. The retry wrapper alone may rethrow, and only what
// the service it wraps threw.
//
// Implementations copy what a call needs before its first suspension, so a
// call in flight survives the service object being dropped.
class LlmService {
public:
    virtual ~LlmService() = default;

    // The `text` of `complete` for the same request without its tools; a
    // reply with stop reason `error` is a failure carrying its sentence
    // (`LlmResponse::asFailure`), never a value.
    virtual QCoro::Task<Result<QString>> chat(LlmRequest request);

    virtual QCoro::Task<LlmResponse> complete(LlmRequest request) = 0;

    // Each element is the whole reply so far; the last one is the full reply,
    // or a `Failure` when the request failed or the reply was cut off (its
    // `userText` is what the user reads in its place: the sentence, or the
    // text so far with a notice). A failure is never a reply to keep.
    // Nothing is sent until the stream is iterated; destroying the generator
    // cancels the request. An element is a reference into the producer:
    // copy it when you keep it.
    virtual LlmStream chatStream(LlmRequest request) = 0;

    // Whether PDF attachments may go to this service as DocumentContent.
    virtual bool supportsNativePdf() const = 0;

    // Opens the connection the next request will use (`LlmHttpClient::warmUp`)
    // before it is needed: no request, no key, no failure to report. By
    // default (a service without a server) nothing.
    virtual void warmUp() {}
};

// Collects every element of a stream; the last one is the full reply or its failure.
QCoro::Task<QList<Result<QString>>> collectStream(LlmStream stream);

} // namespace corvanell
