/*
 * Turns a plain description into an agent role by asking a language model for JSON and checking
 * what comes back. generate renders the tool catalogue into the user message, sends it with the
 * fixed system prompt and passes the reply to parseRoleResponse. The same tool list feeds both the
 * catalogue and the set of accepted ids, so a role can only name tools the model was offered. Each
 * expected failure leaves as a RoleDesignError with a kind and a message.
 */
#include "features/agents/services/role_designer_service.h"

#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "features/agents/agents_log.h"
#include "features/agents/services/agent_tool_registry.h"
#include "shared/services/llm/designer_support.h"

#include <QJsonObject>

namespace corvanell {

namespace {

const AppLogger &roleDesignerServiceLog() {
    static const AppLogger logger(lcAgents, "RoleDesigner");
    return logger;
}

// A summary of 120 characters stays whole; one of 121 becomes 117 plus three dots, which is 120
// again.
constexpr qsizetype kSummaryLimit = 120;
constexpr qsizetype kSummaryCut = 117;

// Common exit for failures, so that each is logged once. generate writes the log lines for
// llmError itself, with the error text.
RoleDesignResult failure(RoleDesignFailure kind, QString message) {
    if (kind != RoleDesignFailure::llmError)  // a failed request is logged where it failed
        roleDesignerServiceLog().info(QStringLiteral("No role from the model's reply (failure kind %1)").arg(static_cast<int>(kind)));
    return RoleDesignError{kind, std::move(message)};
}

// notAnObject leaves the switch and shares the final return, which also gives a value outside the
// enumerators a result.
RoleDesignFailure failureOf(DesignerReplyFault fault) {
    switch (fault) {
    case DesignerReplyFault::emptyResponse: return RoleDesignFailure::emptyResponse;
    case DesignerReplyFault::parseError: return RoleDesignFailure::parseError;
    case DesignerReplyFault::notAnObject: break;
    }
    return RoleDesignFailure::notAnObject;
}

// Call it only on a JSON string; the callers test is_string() first, because get does not convert
// other types.
QString textOf(const OrderedJson &value) { return QString::fromStdString(value.get<std::string>()); }

} // namespace

// The field names here are the keys parseRoleResponse reads, and "Available tools" is the heading
// generate writes, so change them together. The tool count is only an instruction to the model:
// the parser accepts one valid tool as well as twenty. Tool ids, by contrast, are checked.
const QString &roleDesignerSystemPrompt() {
    static const QString prompt = QStringLiteral(
        "You are a role designer for an AI assistant platform. Given a\n"
        "description of a desired agent role, produce a structured role\n"
        "definition.\n"
        "\n"
        "Reply with ONLY a JSON object — no markdown fences, no preamble,\n"
        "no explanation. The JSON must have exactly these fields:\n"
        "\n"
        "{\n"
        "  \"displayName\": \"short title shown in the picker, e.g. 'Research lead'\",\n"
        "  \"description\": \"one sentence describing what this agent does\",\n"
        "  \"iconName\": \"one of: person, edit_note, mail, event, checklist, science, code, palette, groups, "
        "smart_toy\",\n"
        "  \"enabledTools\": [\"tool_id_1\", \"tool_id_2\", ...],\n"
        "  \"suggestedBoundaries\": [\"short imperative guardrail 1\", \"...\"]\n"
        "}\n"
        "\n"
        "Rules — non-negotiable:\n"
        "- enabledTools must contain BETWEEN 5 AND 15 entries. Fewer than\n"
        "  5 leaves the agent useless; more than 15 floods the model's tool\n"
        "  picker (the whole reason role templates exist).\n"
        "- enabledTools entries MUST be EXACT matches of tool ids from the\n"
        "  provided \"Available tools\" section in the user message. Never\n"
        "  invent tool names. If a tool the role would benefit from isn't\n"
        "  in the list, omit it.\n"
        "- Always include the lightweight utility tools (`current_time`,\n"
        "  `memory_remember`, `memory_recall`, and `calculator` when the\n"
        "  role involves any arithmetic or counting). They're cheap and\n"
        "  every agent benefits from them.\n"
        "- iconName must be exactly one of the listed names. Pick the most\n"
        "  on-the-nose one. When in doubt, use `smart_toy`.\n"
        "- displayName: 1-3 words. Title case (\"Research lead\", not \"research\n"
        "  lead\"). No emoji.\n"
        "- description: under 100 characters. Active voice. Mention the\n"
        "  thing the agent DOES, not what it IS.\n"
        "- suggestedBoundaries: 0-3 short imperative sentences (\"Always ask\n"
        "  before sending an email.\"). Empty list is fine for low-risk\n"
        "  roles. Never include boundaries that the platform already\n"
        "  enforces (e.g. \"ask for confirmation before paying\" — the\n"
        "  permission system handles that).\n");
    return prompt;
}

// Returns an empty string only for an empty list, since a tool without a description still gets
// its line. generate relies on this to detect that no tools are registered.
QString renderToolCatalogue(const QList<ToolDefinition> &tools) {
    QString out;
    for (const auto &tool : tools) {
        // indexOf gives -1 when there is no line break, and then the whole description is used.
        // Trimming after the cut also removes a carriage return left before the break.
        const qsizetype lineEnd = tool.description.indexOf(QLatin1Char('\n'));
        QString summary = (lineEnd < 0 ? tool.description : tool.description.left(lineEnd)).trimmed();
        if (summary.size() > kSummaryLimit) summary = summary.left(kSummaryCut) + QStringLiteral("...");
        // Both values go into one arg call, so a "%2" inside a tool name stays as text instead of
        // being replaced.
        out += QStringLiteral("- %1: %2\n").arg(tool.name, summary);
    }
    return out;
}

// Checks the required fields first, then filters the tools, then overwrites parts of the model's
// JSON and lets fromJson build the role. Fields not touched here, such as suggestedBoundaries,
// reach fromJson as the model wrote them.
RoleDesignResult parseRoleResponse(const QString &text, const QSet<QString> &validToolIds) {
    auto reply = parseDesignerReply(text);
    if (auto *error = std::get_if<DesignerReplyError>(&reply)) return failure(failureOf(error->fault), error->message);
    OrderedJson value = std::move(std::get<OrderedJson>(reply));
    // The trim is only for the test: a title of three spaces fails, while " Research lead " passes
    // and keeps its spaces in the JSON. If both fields are missing, the message names displayName.
    for (const char *key : {"displayName", "description"}) {
        const OrderedJson *v = jsonMember(value, key);
        if (!v || !v->is_string() || textOf(*v).trimmed().isEmpty())
            return failure(RoleDesignFailure::missingField,
                           QStringLiteral("Missing or empty required field: %1.").arg(QLatin1String(key)));
    }
    // An absent or empty list counts as a missing field; a list whose entries are all rejected
    // gives noValidTools further down.
    const OrderedJson *tools = jsonMember(value, "enabledTools");
    if (!tools || !tools->is_array() || tools->empty())
        return failure(RoleDesignFailure::missingField,
                       QStringLiteral("Missing or empty enabledTools — agent needs at least one tool."));
    QStringList kept;
    for (const auto &element : *tools) {
        if (!element.is_string()) continue;
        const QString name = textOf(element).trimmed();
        // Keeps the first appearance of each known id, in the model's order. If only "calculator"
        // is valid, [" calculator", "calculator", "made_up", 7] becomes ["calculator"].
        if (!name.isEmpty() && validToolIds.contains(name) && !kept.contains(name)) kept.append(name);
    }
    if (kept.isEmpty())
        return failure(RoleDesignFailure::noValidTools,
                       QStringLiteral("The LLM picked tool ids that aren't in the registry."));

    // Replaces any id the model sent. The edits begin only after the kept names are copied out,
    // because adding a key to an ordered JSON object can move its members and leave the tools
    // pointer dangling.
    value["id"] = "pending";
    OrderedJson filtered = OrderedJson::array();
    for (const auto &name : kept) filtered.push_back(name.toStdString());
    value["enabledTools"] = filtered;
    // An icon that is not text, or is blank, becomes the robot.
    const OrderedJson *icon = jsonMember(value, "iconName");
    // Copied into a QString before the assignment below, which may overwrite or move the value
    // that icon points to.
    const QString iconName = icon && icon->is_string() ? textOf(*icon).trimmed() : QString();
    value["iconName"] = (iconName.isEmpty() ? kDefaultRoleIconName : iconName).toStdString();
    // The model decides the shape of the remaining fields, so a standard exception from the
    // conversion is reported as parseError.
    try {
        return RoleDesignOk{AgentRoleTemplate::fromJson(toQJson(value).toObject())};
    } catch (const std::exception &e) {
        return failure(RoleDesignFailure::parseError,
                       QStringLiteral("Could not build a role from the JSON: ") + QString::fromUtf8(e.what()));
    }
}

// The description is taken by value because the coroutine outlives the call that started it. The
// checks run in order, so blank text is reported before missing tools, and missing tools before a
// missing key; none of these sends a request.
QCoro::Task<RoleDesignResult> RoleDesignerService::generate(QString description) const {
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty()) co_return failure(RoleDesignFailure::emptyInput, "Please describe the role you want.");
    const QString catalogue = renderToolCatalogue(m_tools);
    if (catalogue.isEmpty())
        co_return failure(RoleDesignFailure::noTools, "No tools are registered — cannot suggest a role.");
    // This copy keeps the model service alive during the await. Nothing after the await reads a
    // member, so the provider may replace this object while the request is running.
    std::shared_ptr<LlmService> llm = m_llm;
    if (!llm) co_return failure(RoleDesignFailure::noProvider, kDesignerNeedsKeyMessage);
    QSet<QString> valid;
    for (const auto &tool : m_tools) valid.insert(tool.name);

    LlmRequest request;
    request.messages = {LlmMessage::user(QStringLiteral("Available tools:\n") + catalogue +
                                         QStringLiteral("\n\nRole description: ") + trimmed)};
    request.systemPrompt = roleDesignerSystemPrompt();
    QString reply;
    // Stays null unless the request fails. The test below uses isNull, so a failure whose text is
    // empty but not null is still treated as a failure.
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
    if (!error.isNull()) {
        roleDesignerServiceLog().warning(QStringLiteral("LLM call failed: ") + error);
        roleDesignerServiceLog().error(QStringLiteral("role generation trace"), error);
        co_return failure(RoleDesignFailure::llmError, QStringLiteral("LLM request failed: ") + error);
    }
    co_return parseRoleResponse(reply, valid);
}

// Copies the definitions out of the registry, so the service describes tools without holding their
// executors. The model service may be null, which generate reports as noProvider.
const Provider<RoleDesignerService> roleDesignerServiceProvider{"roleDesignerService", perUser, [](Ref &ref) {
    QList<ToolDefinition> tools;
    for (const auto &executor : ref.watch(agentToolRegistryProvider).all()) tools.append(executor->definition());
    return std::make_unique<RoleDesignerService>(designerLlmService(ref), std::move(tools));
}};

// The flag sits in a unique_ptr because the factory has to return its value that way.
const Provider<bool> roleDesignerHasRealLlmProvider{"roleDesignerHasRealLlm", perUser, [](Ref &ref) {
    return std::make_unique<bool>(designerHasRealLlm(ref));
}};

} // namespace corvanell
