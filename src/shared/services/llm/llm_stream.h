#pragma once

#include "core/utils/logger.h"
#include "shared/services/llm/llm_http_client.h"
#include "shared/services/llm/llm_service.h"
#include "shared/services/llm/sse_reader.h"

#include <memory>
#include <qcoro/qcoroasyncgenerator.h>

namespace corvanell {

// The sentence for a failed exchange, per service.
using FriendlyErrorFn = QString (*)(const HttpResult &result);

inline constexpr const char *kCouldNotReachBrain = "Sorry — I couldn't reach my brain just now. Please try again.";
inline constexpr const char *kLostConnection = "Sorry — I lost my connection mid-thought. Please try again.";
inline constexpr const char *kDroppedNotice = "\n\n(The connection dropped mid-reply.)";

// One streamed reply read as server-sent events: POSTs `body`, then yields
// the whole reply so far after each text delta. Never throws: a failed
// exchange ends with a `Failure` carrying its sentence; a reply cut off
// (connection lost, an error event, or a body that ends without the
// service's end marker) ends with a `Failure` whose text is the text so far
// with the dropped-connection notice, or the lost-connection sentence when no
// text had arrived. Destroying the generator aborts the request. The token
// counts the events report go to `usage` (when given) as they arrive, so a
// reply cut off still tells what it used.
LlmStream streamSseReply(std::shared_ptr<LlmHttpClient> http, QUrl url,
                                              HttpHeaders headers, QByteArray body, SseEventRule rule,
                                              AppLogger log, FriendlyErrorFn friendlyError,
                                              std::shared_ptr<LlmUsage> usage = nullptr);

} // namespace corvanell
