/*
 * Runs chat and model-list requests against services that speak the chat-completions format, with
 * addresses, headers and wording supplied by wire(). Each public call takes a fresh Wire on the
 * caller's side and passes it, with the shared HTTP client, to a function that does the network
 * work. Whole replies and model lists turn failures into return values: a failed reply or an empty
 * list. The function at the end builds the error texts for users from the HTTP result.
 */
#include "shared/services/llm/openai_compatible_provider.h"

#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/openai_chat_format.h"

namespace corvanell {

namespace {

// The client and the Wire are held by value, so the task does not depend on the provider still
// existing when the answer arrives.
QCoro::Task<LlmResponse> sendComplete(std::shared_ptr<LlmHttpClient> http, OpenAiCompatibleProvider::Wire wire,
                                      QByteArray body) {
    // Declared outside the try so that the catch can see how far things got: if the post threw,
    // this is still the fresh value, which must not count as ok; if reading the reply threw, it is
    // ok and the fault is an invalid reply.
    HttpResult result;
    try {
        result = co_await http->postJson(wire.chatUrl, wire.headers, std::move(body));
        if (result.ok()) {
            LlmResponse parsed = parseOpenAiResponse(decodeReplyBody(result.body), wire.log);
            parsed.providerId = wire.providerId;
            co_return parsed;
        }
    } catch (...) {  // becomes a failed reply
        const QString error = currentExceptionText();
        wire.log.error(QStringLiteral("complete unexpected"), error);
        // A reply that arrived but could not be read is not the same fault as a client that threw.
        co_return LlmResponse::failure(QString::fromUtf8(kCouldNotReachBrain), wire.providerId,
                                       result.ok() ? FailureKind::invalidReply : FailureKind::unexpected, error);
    }
    // Reached when the request came back without an exception but was not ok.
    co_return LlmResponse::failure(wire.friendlyError(result), wire.providerId, failureKindOf(result),
                                   failureDetailOf(result));
}

QCoro::Task<QList<AvailableModel>> fetchModels(std::shared_ptr<LlmHttpClient> http,
                                               OpenAiCompatibleProvider::Wire wire) {
    try {
        const HttpResult result = co_await http->get(wire.modelsUrl, wire.headers);
        // Thrown so that a bad status takes the same path as any other failure: one warning and an
        // empty list.
        if (!result.ok())
            throw std::runtime_error(
                QStringLiteral("HTTP %1 %2").arg(result.status).arg(result.errorMessage).toStdString());
        co_return wire.modelsFromJson(decodeReplyBody(result.body));
    } catch (...) {  // the contract: no models on any failure (the curated list stays)
        wire.log.warning(QStringLiteral("fetchAvailableModels failed: ") + currentExceptionText());
    }
    co_return QList<AvailableModel>{};
}

} // namespace

OpenAiCompatibleProvider::OpenAiCompatibleProvider(QString apiKey, LlmHttpClient::Options httpOptions)
    : m_apiKey(std::move(apiKey)), m_http(std::make_shared<LlmHttpClient>(httpOptions)) {}

// The body is built before any waiting, and the address, headers and model are settled at the
// call. A failure while building is returned through a task, like a network failure, so the caller
// handles one kind of result.
QCoro::Task<LlmResponse> OpenAiCompatibleProvider::complete(LlmRequest request) {
    Wire w = wire();
    QByteArray body;
    try {
        body = toCompactText(openAiRequestBody(resolveModel(request.modelId),
                                               openAiSystemText(request.cacheableSystemPrefix, request.systemPrompt),
                                               request.messages, request.tools, request.maxOutputTokens, false))
                   .toUtf8();
    } catch (...) {  // becomes a failed reply
        const QString error = currentExceptionText();
        w.log.error(QStringLiteral("complete unexpected"), error);
        // The id and error are parameters, not captures: the lambda object is gone after this
        // statement, while parameters are copied into the coroutine and stay valid until it runs.
        return [](QString id, QString error) -> QCoro::Task<LlmResponse> {
            co_return LlmResponse::failure(QString::fromUtf8(kCouldNotReachBrain), id, FailureKind::unexpected, error);
        }(w.providerId, error);
    }
    return sendComplete(m_http, std::move(w), std::move(body));
}

LlmStream OpenAiCompatibleProvider::chatStream(LlmRequest request) {
    Wire w = wire();
    // The empty tool list leaves both the tools and the tool choice out of the body.
    const QByteArray body = toCompactText(openAiRequestBody(resolveModel(request.modelId), request.systemPrompt,
                                                            request.messages, {}, request.maxOutputTokens, true))
                                .toUtf8();
    return streamSseReply(m_http, w.chatUrl, w.headers, body, &openAiSseRule, w.log, w.friendlyError);
}

// Uses the chat address and the same client that later posts go through.
void OpenAiCompatibleProvider::warmUp() { m_http->warmUp(wire().chatUrl); }

QCoro::Task<QList<AvailableModel>> OpenAiCompatibleProvider::fetchAvailableModels() {
    return fetchModels(m_http, wire());
}

// A status of 0 means that no HTTP status is known; it is logged as "null".
QString openAiStyleFriendlyError(const HttpResult &result, const QString &vendor, const AppLogger &log,
                                 const std::optional<QString> &outOfCredits) {
    log.warning(QStringLiteral("%1 API error: %2")
                    .arg(vendor, result.status ? QString::number(result.status) : QStringLiteral("null")));
    // The body is searched for the service's own message only when the outcome is an HTTP status.
    const std::optional<QString> message =
        result.outcome == HttpOutcome::status ? serviceErrorMessage(result.body) : std::nullopt;
    switch (result.status) {
    case 400: return vendor + QStringLiteral(" rejected the request: ") + message.value_or(QStringLiteral("bad input"));
    case 401:
        return QStringLiteral("That %1 API key doesn't look right. Open Settings → AI Provider and double-check "
                              "what you pasted.")
            .arg(vendor);
    case 402:
        // Without a text for spent credit, a 402 falls through to the general message below.
        if (outOfCredits) return *outOfCredits;
        break;
    case 429: return QStringLiteral("%1 is rate-limiting me. Give it a moment and try again.").arg(vendor);
    case 500:
    case 502:
    case 503:
        return QStringLiteral("%1 is having trouble right now (%2). Try again in a minute.").arg(vendor).arg(result.status);
    default: break;
    }
    // Prefers the status, then the client's error text, then a fixed phrase: 404 shows as "(404)",
    // and status 0 with "timed out" shows as "(timed out)".
    QString detail = result.status ? QString::number(result.status) : result.errorMessage;
    if (detail.isEmpty()) detail = QStringLiteral("unknown error");
    // Both values go into one arg() call, so a percent sign followed by a digit in the error text
    // is not taken for a placeholder.
    return QStringLiteral("Couldn't reach %1 (%2). Check your internet connection.").arg(vendor, detail);
}

} // namespace corvanell
