/*
 * Turns a model's tool call into one pending card that the user can confirm, modify or decline.
 * The definition describes the arguments as a JSON schema with guidance for each card kind, and
 * the execution reads the same keys back and checks them itself. Nothing that the card proposes is
 * carried out here. The card travels in the tool result, and the model is told to wait for the
 * decision in a later turn. The key names and kind spellings must stay the same in both halves.
 */
#include "features/agents/services/tools/propose_action_tool.h"

#include <QStringList>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

namespace {

// The line break goes before a line once there is some output, so none trails at the end: {"a",
// "b"} gives "a\nb", and an empty list gives "".
std::string joinLines(std::initializer_list<const char *> lines) {
    std::string out;
    for (const char *line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// The argument as text, "" when missing; any other type is the caller's fault.
QString textArgument(const OrderedJson &input, const char *key, const QString &fallback) {
    const auto it = input.find(key);
    if (it == input.end()) return fallback;
    // A key that is present but null is not a string, so it throws instead of taking the fallback.
    // The exception leaves `execute` through its task and not as an error result.
    if (!it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a string, got " + it->type_name());
    return QString::fromStdString(it->get<std::string>());
}

// More lenient than the text reader: a missing key, null, a list or a string all become an empty
// object. The proposal therefore holds a JSON object in both fields whatever the model sent.
OrderedJson mapArgument(const OrderedJson &input, const char *key) {
    const auto it = input.find(key);
    if (it == input.end() || !it->is_object()) return OrderedJson::object();
    return *it;
}

} // namespace

ToolDefinition ProposeActionTool::definition() const {
    OrderedJson kind = OrderedJson::object();
    kind["type"] = "string";
    // Each spelling except `confirm` needs its own branch in `execute`; one added only here would
    // be accepted from the model and then shown as a plain confirm card.
    kind["enum"] = OrderedJson::array({"confirm", "folder_pick", "text_edit", "select_one"});
    kind["description"] = joinLines({
        "Card kind. Pick the one that matches what the user might want to tweak before approving:",
        "* `confirm` \u2014 yes/no only. Use when there's nothing meaningful for the user to edit (e.g. \"Send the "
        "reply we just drafted?\").",
        "* `folder_pick` \u2014 confirm filing in a folder; modify opens a folder picker. Pair with "
        "modifyOptions.availableFolders. Use for: file email, file note, move document.",
        "* `text_edit` \u2014 confirm sending a draft body; modify opens a multiline editor pre-filled with your "
        "draft. Use for: send email body, send Slack message, post comment.",
        "* `select_one` \u2014 confirm picking one option from a closed set; modify shows the full list picker. Pair "
        "with modifyOptions.choices. Use for: pick a calendar slot, pick a contact match, pick a label.",
    });
    OrderedJson title = OrderedJson::object();
    title["type"] = "string";
    title["description"] = "Short title shown at the top of the card (3-6 words). Example: \"File this email\".";
    OrderedJson description = OrderedJson::object();
    description["type"] = "string";
    description["description"] = "One-line description of what would happen if the user confirms (12-20 words). "
                                 "Example: \"Move 'Veyla's May invoice' to Receipts/2026.\".";
    OrderedJson payload = OrderedJson::object();
    payload["type"] = "object";
    // The inner keys depend on the kind, so they are described in prose and left open here.
    // `execute` passes them on unchecked.
    payload["additionalProperties"] = true;
    payload["description"] = joinLines({
        "Action parameters \u2014 kind-specific shape:",
        "* confirm: free-form, kept for your context",
        "* folder_pick: {folderId, folderPath}",
        "* text_edit: {text}",
        "* select_one: {value}",
        "You'll see the resolved payload back in the next turn's chat history (modified if the user edited).",
    });
    OrderedJson modifyOptions = OrderedJson::object();
    modifyOptions["type"] = "object";
    modifyOptions["additionalProperties"] = true;
    modifyOptions["description"] = joinLines({
        "Configuration for the Modify editor \u2014 kind-specific:",
        "* folder_pick: {availableFolders: [\"INBOX/Receipts/2026\", \"INBOX/Receipts/2025-tax\", ...]} \u2014 array "
        "of folder paths the user can pick from. May also use maps {id, path} for integration-specific ids.",
        "* text_edit: {maxChars: 4000} \u2014 optional length cap.",
        "* select_one: {choices: [{key: \"slot-2026-05-12T14:00\", label: \"Tue 12 May, 2pm\"}, ...]} \u2014 closed "
        "set of options.",
        "Omit for `confirm` (no Modify button). Without modifyOptions for the other kinds, Modify still opens but the "
        "user can only Confirm with the agent's suggestion as-is.",
    });
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    schema["properties"]["kind"] = kind;
    schema["properties"]["title"] = title;
    schema["properties"]["description"] = description;
    schema["properties"]["payload"] = payload;
    schema["properties"]["modifyOptions"] = modifyOptions;
    // A missing title or description is refused by `execute`, while a missing kind falls back to
    // `confirm`. The two keys not listed here become empty objects when left out.
    schema["required"] = OrderedJson::array({"kind", "title", "description"});
    // No permission and only the read capability are declared: running the tool just returns a
    // card in its result and performs none of the actions named in the text.
    return {name(),
            QStringLiteral(
                "Post an inline confirm/modify/decline card to the user. Use this BEFORE taking sensitive actions "
                "(sending email, filing in a folder, scheduling a meeting, posting to channels) so the user can "
                "sanity-check + edit your suggestion with a single tap instead of rejecting via a free-text reply. "
                "The user's choice (Confirmed / Modified / Declined + the resolved payload) appears in your next "
                "turn's chat history \u2014 read it to decide what to do next (e.g. actually fire the email send, "
                "file in the user-picked folder, etc)."),
            schema, ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> ProposeActionTool::execute(ToolInvocation invocation) {
    const OrderedJson &input = invocation.input;
    const QString kindText = textArgument(input, "kind", QStringLiteral("confirm"));
    // An unknown kind keeps this default and raises no error. The match is exact and
    // case-sensitive, so "Folder_Pick" also ends up as a confirm card.
    ProposalKind kind = ProposalKind::confirm;
    if (kindText == u"folder_pick")
        kind = ProposalKind::folderPick;
    else if (kindText == u"text_edit")
        kind = ProposalKind::textEdit;
    else if (kindText == u"select_one")
        kind = ProposalKind::selectOne;
    // Trimmed before the emptiness checks below, so a title of "   " counts as missing.
    const QString title = textArgument(input, "title", QString()).trimmed();
    const QString description = textArgument(input, "description", QString()).trimmed();
    OrderedJson payload = mapArgument(input, "payload");
    OrderedJson modifyOptions = mapArgument(input, "modifyOptions");
    // Blank text comes back as an error result that the model can read and correct, whereas a
    // wrong type has already thrown above.
    if (title.isEmpty()) co_return ToolResult::error(QStringLiteral("propose_action: title is required"));
    if (description.isEmpty()) co_return ToolResult::error(QStringLiteral("propose_action: description is required"));

    MessageActionProposal proposal;
    // The id is fresh for each call, so two calls with identical arguments give two separate
    // proposals.
    proposal.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    proposal.kind = kind;
    proposal.title = title;
    proposal.description = description;
    proposal.payload = std::move(payload);
    proposal.modifyOptions = std::move(modifyOptions);
    proposal.state = ProposalState::pending;

    // The title was copied into the proposal, not moved, so it can still be quoted here.
    ToolResult result = ToolResult::success(
        QStringLiteral("Posted proposal \"") + title +
        QStringLiteral("\" to user. Awaiting their response \u2014 you'll see their decision in the next turn."));
    result.proposals.append(std::move(proposal));
    co_return result;
}

} // namespace corvanell
