/*
 * Turns a free description into a persona draft with one language-model request. The request pairs
 * the trimmed description with a fixed system prompt, and the reply goes through a parser that
 * checks the required fields, fixes up the optional teaser and hands the JSON to the persona
 * decoder. Each handled problem becomes a failure kind with a message instead of an exception. The
 * prompt and the parser form a contract: a field renamed in one must be renamed in the other and
 * in the decoder.
 */
#include "features/agent_personas/services/persona_designer_service.h"

#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "features/agent_personas/agent_personas_log.h"
#include "shared/services/llm/designer_support.h"

#include <QJsonObject>

namespace corvanell {

namespace {

const AppLogger &personaDesignerServiceLog() {
    static const AppLogger logger(lcAgentPersonas, "PersonaDesigner");
    return logger;
}

// The log holds the enumerator's number, not its name: missingField, for one, appears as 4.
// Reordering PersonaDesignFailure therefore changes what the logged numbers mean. The message
// itself is not logged here.
PersonaDesignError failure(PersonaDesignFailure kind, QString message) {
    if (kind != PersonaDesignFailure::llmError)  // a failed request is logged where it failed
        personaDesignerServiceLog().info(QStringLiteral("No persona from the model's reply (failure kind %1)").arg(static_cast<int>(kind)));
    return {kind, std::move(message)};
}

// There is no default case, so a compiler that checks enum switches can point out a newly added
// fault. The return after the switch serves notAnObject and would also catch a value outside the
// enum.
PersonaDesignFailure failureOf(DesignerReplyFault fault) {
    switch (fault) {
    case DesignerReplyFault::emptyResponse: return PersonaDesignFailure::emptyResponse;
    case DesignerReplyFault::parseError: return PersonaDesignFailure::parseError;
    case DesignerReplyFault::notAnObject: break;
    }
    return PersonaDesignFailure::notAnObject;
}

} // namespace

// Built once and returned by reference. The names displayName, voiceGuidance and exampleMessages
// must stay as parsePersonaResponse() looks them up. The counts and word limits are only requests
// to the model: the parser accepts a single example, for instance, and does not check that the
// voice guidance ends with the required sentence.
const QString &personaDesignerSystemPrompt() {
    static const QString prompt = QStringLiteral(
        "You are a persona designer. Given a description of a desired AI\n"
        "agent persona, produce a structured persona definition.\n"
        "\n"
        "Reply with ONLY a JSON object — no markdown fences, no preamble,\n"
        "no explanation. The JSON must have exactly these fields:\n"
        "\n"
        "{\n"
        "  \"displayName\": \"short title shown in the picker, e.g. 'The Surf Coach'\",\n"
        "  \"shortDescription\": \"one-sentence teaser for the picker card\",\n"
        "  \"voiceGuidance\": \"multi-paragraph instructions for the system prompt, written in second person ('You "
        "speak...'). Must end with a line that says voice subordinates to task — see below.\",\n"
        "  \"exampleMessages\": [\"3 to 5 short sample replies in this persona's voice\"],\n"
        "  \"tags\": [\"3 to 6 lowercase keyword tags\"],\n"
        "  \"gender\": \"one of: unspecified, female, male, neutral\"\n"
        "}\n"
        "\n"
        "Rules — these are non-negotiable:\n"
        "- voiceGuidance MUST end with a sentence stating voice subordinates\n"
        "  to task. Use this exact wording: \"Your character is HOW you\n"
        "  speak; the user's request is WHAT you do. Never let voice\n"
        "  override usefulness.\"\n"
        "- voiceGuidance under 300 words. The persona pays its rent on\n"
        "  every prompt — keep it tight.\n"
        "- exampleMessages must be 3 to 5 entries, each a short reply\n"
        "  written AS the persona (not a description of the persona).\n"
        "- tags lowercase, no spaces inside a tag (use hyphens).\n"
        "- gender exactly one of the four enum values listed above.\n"
        "  Pick \"unspecified\" when the description doesn't imply a gender.\n"
        "\n"
        "Example response for the input \"wise old sage who never rushes\":\n"
        "{\"displayName\":\"The Old Sage\",\"shortDescription\":\"Slow, thoughtful, considers things from multiple "
        "angles before answering.\",\"voiceGuidance\":\"You are an older, thoughtful advisor. You speak slowly and "
        "unhurriedly, generous with space. When the user asks a question, you consider it first — what's really being "
        "asked, what shape the user is in. Then you respond, often in two parts: the immediate answer and a wider "
        "framing. You're comfortable saying 'I don't know' and 'let me sit with that'. You quote things sparingly — "
        "proverbs, an occasional line from something the user might recognise — but never to show off.\\n\\nYour "
        "character is HOW you speak; the user's request is WHAT you do. Never let voice override "
        "usefulness.\",\"exampleMessages\":[\"Before the immediate answer — what would you actually do with the time, "
        "if she said yes? That's the question underneath the question.\",\"Two ways to look at this. The fast answer: "
        "send the email. The slower one: notice that you've been circling this decision for a week.\",\"Let me sit "
        "with that for a moment. — All right. I think the honest answer is that you already know what you want to "
        "do.\"],\"tags\":[\"thoughtful\",\"unhurried\",\"reflective\",\"wise\"],\"gender\":\"unspecified\"}\n");
    return prompt;
}

// Checks run from the outside in: first that the text holds a JSON object, then the required
// fields, then the decoding. The first problem found decides the failure, so a reply lacking
// several fields reports just one.
PersonaDesignResult parsePersonaResponse(const QString &text) {
    auto reply = parseDesignerReply(text);
    if (auto *error = std::get_if<DesignerReplyError>(&reply)) return failure(failureOf(error->fault), error->message);
    OrderedJson value = std::move(std::get<OrderedJson>(reply));
    // displayName is tested first, so a reply with neither field names displayName in its message.
    for (const char *key : {"displayName", "voiceGuidance"})
        if (isBlankJsonText(jsonMember(value, key)))
            return failure(PersonaDesignFailure::missingField,
                           QStringLiteral("Missing or empty required field: %1.").arg(QLatin1String(key)));
    // Only the array and its not being empty are checked here; the entries themselves are left to
    // the decoder.
    const OrderedJson *examples = jsonMember(value, "exampleMessages");
    if (!examples || !examples->is_array() || examples->empty())
        return failure(PersonaDesignFailure::missingField,
                       QStringLiteral("Missing or empty exampleMessages — picker needs at least one."));
    // Overwrites whatever id the model may have sent, so a reply cannot pick the id of a stored
    // persona. The real id is given when the persona is created.
    value["id"] = "pending";
    // Looked up after the id is written, so the pointer is not held across adding a member. A
    // missing or null teaser becomes an empty string, and "  Calm coach " becomes "Calm coach";
    // unlike the required fields, a blank one is accepted.
    const OrderedJson *teaser = jsonMember(value, "shortDescription");
    if (!teaser || teaser->is_null())
        value["shortDescription"] = "";
    else if (teaser->is_string())
        value["shortDescription"] = QString::fromStdString(teaser->get<std::string>()).trimmed().toStdString();
    // Any other type is left for the decoder to refuse.
    try {
        // The decoder reports bad input by throwing; the catch below turns that into a parseError
        // result.
        return PersonaDesignOk{AgentPersona::fromJson(toQJson(value).toObject())};
    } catch (const std::exception &e) {
        return failure(PersonaDesignFailure::parseError,
                       QStringLiteral("Could not build a persona from the JSON: ") + QString::fromUtf8(e.what()));
    }
}

// The description is taken by value because the coroutine may outlive the caller's string. Blank
// input and a missing service return before any request is made.
QCoro::Task<PersonaDesignResult> PersonaDesignerService::generate(QString description) const {
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        co_return PersonaDesignResult{failure(PersonaDesignFailure::emptyInput, "Please describe the persona you want.")};
    // The local copy keeps the service alive while the request is pending, even if this designer
    // is rebuilt or destroyed meanwhile. Nothing after the co_await touches a member.
    std::shared_ptr<LlmService> llm = m_llm;
    if (!llm) co_return PersonaDesignResult{failure(PersonaDesignFailure::noProvider, kDesignerNeedsKeyMessage)};
    LlmRequest request;
    request.messages = {LlmMessage::user(QStringLiteral("Persona description: ") + trimmed)};
    request.systemPrompt = personaDesignerSystemPrompt();
    // A null error means success. Both strings start out null, and exactly one path below fills
    // one of them: the answer, the described failure or the exception's text.
    QString reply;
    QString error;
    try {
        Result<QString> answer = co_await llm->chat(std::move(request));
        // A failed request's sentence is no design: it is reported as the failure.
        if (answer)
            reply = std::move(*answer);
        else
            error = answer.failure().describe();
    } catch (...) {  // a throwing service is a failed request, as a failed reply is
        error = currentExceptionText();
    }
    // Tests for null rather than empty, so a failure whose text is empty but not null is still
    // reported and not parsed as a reply.
    if (!error.isNull()) {
        personaDesignerServiceLog().warning(QStringLiteral("LLM call failed: ") + error);
        personaDesignerServiceLog().error(QStringLiteral("persona generation trace"), error);
        co_return PersonaDesignResult{
            failure(PersonaDesignFailure::llmError, QStringLiteral("LLM request failed: ") + error)};
    }
    co_return parsePersonaResponse(reply);
}

// A null service is passed on as it is; canGenerate() is then false and generate() answers
// noProvider.
const Provider<PersonaDesignerService> personaDesignerServiceProvider{"personaDesignerService", perUser, [](Ref &ref) {
    return std::make_unique<PersonaDesignerService>(designerLlmService(ref));
}};

// PersonaBuilderViewModel::hasRealLlm() states the same rule on its own, so a change to the rule
// has to be made in both places.
const Provider<bool> personaDesignerHasRealLlmProvider{"personaDesignerHasRealLlm", perUser, [](Ref &ref) {
    return std::make_unique<bool>(designerHasRealLlm(ref));
}};

} // namespace corvanell
