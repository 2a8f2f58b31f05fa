/*
 * Implements the Outlook mail and calendar tools as thin adapters between JSON arguments and an
 * OutlookBackend. A definition tells the model what to pass and which permission and capability
 * the tool carries; execute reads the arguments, obtains the backend, awaits one backend operation
 * and turns its outcome into text. Expected failures, such as a missing argument, no connection or
 * a backend error, come back as ToolResult::error. A wrong-typed optional argument instead throws
 * ArgumentTypeError, which leaves through the awaited task. Ids link the tools: listing messages
 * comes before reading or filing one, and creating a draft before sending it.
 */
#include "features/integrations/services/tools/microsoft/outlook_tools.h"

#include "features/integrations/services/microsoft/outlook_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"

namespace corvanell {

using namespace mstools;

namespace {

const QString kNotConnected = QStringLiteral("Outlook not connected. Connect in Settings \u2192 Integrations.");
// Shared by the schemas of the tools that file, label or delete a message, so that the model is
// told the same source for the id in each.
const QString kMessageId = QStringLiteral("Message id from outlook_list_messages.");

// The provider is read anew for each invocation, and a null result means not connected. Callers
// hold the returned shared_ptr in a local, which lives in the coroutine frame and so keeps the
// backend alive while its operation is awaited.
std::shared_ptr<OutlookBackend> backendOf(const ToolInvocation &invocation) {
    return invocation.reader.hold(outlookBackendProvider);
}

ToolResult notConnected() { return ToolResult::error(kNotConnected); }

// Also the answer for a required argument that is present but has the wrong type, because
// requiredText and anyText report both cases as nothing.
ToolResult missing(const char *name) { return ToolResult::error(QStringLiteral("Missing \"%1\".").arg(QLatin1String(name))); }

ToolDefinition def(const QString &name, const QString &description, OrderedJson schema, ToolPermission permission,
                   ToolCapability capability) {
    return {name, description, std::move(schema), permission, capability};
}

// Archive, trash and delete share one shape.
enum class Filing { archive, trash, remove };

// Runs the whole call for the three filing tools, which differ only in the Filing value they pass.
// The id is checked before the backend, so a call without an id gets the missing-argument error
// even when Outlook is not connected.
QCoro::Task<ToolResult> fileMessage(ToolInvocation invocation, Filing filing) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return missing("id");
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    // Deletion is handled apart because its reply names the message by the id that was passed in,
    // while the other two quote the subject from the returned message.
    if (filing == Filing::remove) {
        const auto r = co_await backend->deleteForever(*id);
        if (r.error) co_return ToolResult::error(*r.error);
        co_return ToolResult::success(
            QStringLiteral("Permanently deleted message \"%1\". This action cannot be undone.").arg(*id));
    }
    if (filing == Filing::archive) {
        const auto r = co_await backend->archiveMessage(*id);
        if (r.error) co_return ToolResult::error(*r.error);
        co_return ToolResult::success(QStringLiteral("Archived: \"%1\".").arg(r.value->subject));
    }
    // Only Filing::trash gets this far, since both other values have returned above. A new Filing
    // value would also land here and trash the message unless it gets its own branch.
    const auto r = co_await backend->trashMessage(*id);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return ToolResult::success(
        QStringLiteral("Moved to Deleted Items: \"%1\". Recoverable for ~30 days.").arg(r.value->subject));
}

} // namespace

ToolDefinition OutlookListMessagesTool::definition() const {
    // Neither property is listed as required, so an empty object is a valid call and the defaults
    // in execute apply.
    return def(name(), QStringLiteral("List recent Outlook emails."),
               objectSchema({{"max_results", "integer"}, {"only_unread", "boolean"}}), ToolPermission::none,
               ToolCapability::read);
}

// The connection is checked before the arguments are read, so a wrong-typed max_results raises its
// error only when a backend is present.
QCoro::Task<ToolResult> OutlookListMessagesTool::execute(ToolInvocation invocation) {
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const qint64 count = optionalInt(invocation.input, "max_results").value_or(10);
    const bool unreadOnly = optionalBool(invocation.input, "only_unread").value_or(false);
    // Clamping comes before the cast because narrowing could wrap: 4294967301 would turn into 5,
    // but here becomes 2147483647. Zero and negative counts are passed on unchanged, so limiting
    // them is left to the backend.
    const auto r = co_await backend->listMessages(static_cast<int>(std::clamp<qint64>(count, INT_MIN, INT_MAX)), unreadOnly);
    // The error must be ruled out first, as the value is dereferenced right after. The same order
    // holds after the other backend calls here.
    if (r.error) co_return ToolResult::error(*r.error);
    co_return listingResult(*r.value, "messages", QStringLiteral("No messages."));
}

ToolDefinition OutlookReadMessageTool::definition() const {
    return def(name(), QStringLiteral("Read a specific Outlook email by id."), objectSchema({{"id", "string"}}, {"id"}),
               ToolPermission::none, ToolCapability::read);
}

// Needs a non-empty id, which is passed to the backend exactly as given, without trimming.
QCoro::Task<ToolResult> OutlookReadMessageTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return missing("id");
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const auto r = co_await backend->readMessage(*id);
    if (r.error) co_return ToolResult::error(*r.error);
    const OutlookMessage &m = *r.value;
    // Passing the texts to one arg call fills the places in a single pass. With chained calls, a
    // subject containing "%4" would itself be taken for a placeholder. The text below the blank
    // line is the message's preview field.
    co_return ToolResult::success(QStringLiteral("From: %1\nTo: %2\nSubject: %3\nReceived: %4\n\n%5")
                                      .arg(m.from, m.to, m.subject, isoText(m.receivedDateTime), m.preview));
}

// Saving a draft asks for no permission, although its capability is modify. The permission for
// sending sits on outlook_send_draft, which keeps composing and sending as two separate steps.
ToolDefinition OutlookCreateDraftTool::definition() const {
    return def(name(), QStringLiteral("Compose an Outlook draft without sending."),
               objectSchema({{"to", "string"}, {"subject", "string"}, {"body", "string"}, {"in_reply_to", "string"}},
                            {"to", "subject", "body"}),
               ToolPermission::none, ToolCapability::modify);
}

// Required arguments are checked in schema order, and the first one that fails decides the error.
QCoro::Task<ToolResult> OutlookCreateDraftTool::execute(ToolInvocation invocation) {
    const auto to = requiredText(invocation.input, "to");
    if (!to) co_return missing("to");
    // anyText lets an empty subject or body through, so "" is accepted while a missing key, null
    // or a number is refused. The recipient above has to be non-empty.
    const auto subject = anyText(invocation.input, "subject");
    if (!subject) co_return missing("subject");
    const auto body = anyText(invocation.input, "body");
    if (!body) co_return missing("body");
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    // Absent or null reaches the backend as an empty optional, meaning no message to reply to was
    // given. A number here throws instead of being ignored.
    const auto inReplyTo = optionalText(invocation.input, "in_reply_to");
    const auto r = co_await backend->createDraft(*to, *subject, *body, inReplyTo);
    if (r.error) co_return ToolResult::error(*r.error);
    // The id in this reply is what outlook_send_draft expects as draft_id, so dropping it from the
    // text would leave the model unable to send the draft.
    co_return ToolResult::success(
        QStringLiteral("Draft saved: \"%1\". Call outlook_send_draft to send.").arg(r.value->id));
}

// The only tool here with the sendMessages permission and the send capability.
ToolDefinition OutlookSendDraftTool::definition() const {
    return def(name(), QStringLiteral("Send a previously-created Outlook draft."),
               objectSchema({{"draft_id", "string"}}, {"draft_id"}), ToolPermission::sendMessages, ToolCapability::send);
}

// Takes nothing but the draft id: recipient, subject and body were fixed when the draft was made,
// and the reply reads recipient and subject from the backend's result.
QCoro::Task<ToolResult> OutlookSendDraftTool::execute(ToolInvocation invocation) {
    const auto draftId = requiredText(invocation.input, "draft_id");
    if (!draftId) co_return missing("draft_id");
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const auto r = co_await backend->sendDraft(*draftId);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return ToolResult::success(QStringLiteral("Sent to %1. Subject: \"%2\".").arg(r.value->to, r.value->subject));
}

// The description is working text, not just documentation: the model picks between archive, trash
// and delete by it. Keep the three descriptions consistent when changing one.
ToolDefinition OutlookArchiveTool::definition() const {
    return def(name(),
               QStringLiteral("Move an Outlook message to the Archive folder. Recoverable \u2014 use this to clear inbox "
                              "without deleting. Use outlook_trash instead when the user means \"throw it away\". Use "
                              "outlook_delete (if granted) only for permanent removal."),
               objectSchema({{"id", "string", kMessageId}}, {"id"}), ToolPermission::modifyFiles,
               ToolCapability::modify);
}

// The invocation is moved into fileMessage's own frame and must not be used here afterwards.
QCoro::Task<ToolResult> OutlookArchiveTool::execute(ToolInvocation invocation) {
    co_return co_await fileMessage(std::move(invocation), Filing::archive);
}

ToolDefinition OutlookTrashTool::definition() const {
    return def(name(),
               QStringLiteral("Move an Outlook message to Deleted Items. Recoverable for about 30 days under default "
                              "Outlook retention. This is the safe verb for \"delete this email\" \u2014 do NOT use "
                              "outlook_delete unless the user explicitly says \"permanently\" or \"forever\"."),
               objectSchema({{"id", "string", kMessageId}}, {"id"}), ToolPermission::modifyFiles,
               ToolCapability::modify);
}

QCoro::Task<ToolResult> OutlookTrashTool::execute(ToolInvocation invocation) {
    co_return co_await fileMessage(std::move(invocation), Filing::trash);
}

// Both lists are optional in the schema, which cannot express that at least one is needed; execute
// enforces that rule.
ToolDefinition OutlookModifyLabelsTool::definition() const {
    return def(name(),
               QStringLiteral("Add or remove Outlook categories on a message. Outlook calls these \"categories\"; the "
                              "verb is named \"labels\" for naming parity with the eventual Gmail equivalent. Pass "
                              "`add` and/or `remove` arrays of category names. Categories that do not exist on the "
                              "message are silently ignored when removing."),
               objectSchema({{"id", "string", kMessageId},
                             {"add", "array", QStringLiteral("Category names to add. Optional."), "string"},
                             {"remove", "array", QStringLiteral("Category names to remove. Optional."), "string"}},
                            {"id"}),
               ToolPermission::modifyFiles, ToolCapability::modify);
}

QCoro::Task<ToolResult> OutlookModifyLabelsTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return missing("id");
    const QStringList add = textList(invocation.input, "add");
    const QStringList remove = textList(invocation.input, "remove");
    // textList gives an empty list for anything but an array, so {"add": "Red"} without a remove
    // list ends here too. Stopping now avoids a backend call that would change nothing.
    if (add.isEmpty() && remove.isEmpty())
        co_return ToolResult::error(QStringLiteral("Pass at least one of \"add\" or \"remove\" with category names."));
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const auto r = co_await backend->modifyCategories(*id, add, remove);
    if (r.error) co_return ToolResult::error(*r.error);
    // The reply lists the names that were requested, for example: Updated categories on "Invoice".
    // added: Red, Blue removed: Old. A part whose list is empty is left out.
    QString text = QStringLiteral("Updated categories on \"%1\".").arg(r.value->subject);
    if (!add.isEmpty()) text += QStringLiteral(" added: ") + add.join(QStringLiteral(", "));
    if (!remove.isEmpty()) text += QStringLiteral(" removed: ") + remove.join(QStringLiteral(", "));
    co_return ToolResult::success(text);
}

// Carries the same permission as archive and trash; the delete_ capability is what sets it apart
// for code that grants or withholds tools.
ToolDefinition OutlookDeleteTool::definition() const {
    return def(name(),
               QStringLiteral("PERMANENTLY delete an Outlook message. Bypasses Deleted Items \u2014 there is no undo. "
                              "Only call this when the user has explicitly said \"permanently\" or \"forever\". For "
                              "ordinary \"delete this email\" requests use outlook_trash instead, which is recoverable."),
               objectSchema({{"id", "string", kMessageId}}, {"id"}), ToolPermission::modifyFiles,
               ToolCapability::delete_);
}

QCoro::Task<ToolResult> OutlookDeleteTool::execute(ToolInvocation invocation) {
    co_return co_await fileMessage(std::move(invocation), Filing::remove);
}

ToolDefinition OutlookListFoldersTool::definition() const {
    return def(name(),
               QStringLiteral("List every mail folder in the user's Outlook mailbox (well-known folders + user-created, "
                              "with full slash-separated paths from the root). Use this BEFORE outlook_move_to_folder so "
                              "you know which folders exist and don't hallucinate a destination. Pair with "
                              "propose_action(kind: \"folder_pick\", modifyOptions: {availableFolders: [...paths]}) so "
                              "the user can pick."),
               objectSchema({}), ToolPermission::none, ToolCapability::read);
}

// Takes no arguments, so the connection is the only thing to check before the call.
QCoro::Task<ToolResult> OutlookListFoldersTool::execute(ToolInvocation invocation) {
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const auto r = co_await backend->listFolders();
    if (r.error) co_return ToolResult::error(*r.error);
    if (r.value->isEmpty()) co_return ToolResult::success(QStringLiteral("No folders."));
    // The lines are built here rather than by listingResult so that the unread count can be left
    // out when it is zero: "- Inbox (3 unread)" but plain "- Archive".
    QStringList lines{QStringLiteral("%1 folders:").arg(r.value->size())};
    for (const auto &f : *r.value) {
        QString line = QStringLiteral("- ") + f.path;
        if (f.unreadItemCount > 0) line += QStringLiteral(" (%1 unread)").arg(f.unreadItemCount);
        lines << line;
    }
    co_return ToolResult::success(joinTrimmed(lines));
}

// Tells the model to list the folders and have the user confirm first. Nothing in execute checks
// that this happened, so the wording alone carries that rule.
ToolDefinition OutlookMoveToFolderTool::definition() const {
    return def(
        name(),
        QStringLiteral("Move an Outlook message to a named folder (NOT Archive \u2014 use outlook_archive for that). "
                       "Filing \u2014 recoverable, the message stays in the mailbox just in a different folder. Pair with "
                       "propose_action(kind: \"folder_pick\") so the user confirms the destination before you fire "
                       "this. The destination accepts either a folder PATH (case-insensitive, slash-separated, e.g. "
                       "\"Receipts/2026\") or a raw MS Graph folder id from outlook_list_folders. If the path doesn't "
                       "match any existing folder, the error includes the available paths so you can correct on the "
                       "next turn."),
        objectSchema({{"id", "string", kMessageId},
                      {"folder", "string",
                       QStringLiteral("Folder path (e.g. \"Receipts/2026\") or MS Graph folder id (from "
                                      "outlook_list_folders). Path matching is case-insensitive.")}},
                     {"id", "folder"}),
        ToolPermission::modifyFiles, ToolCapability::modify);
}

// The folder text goes to the backend untouched, whether it is a path or an id. Telling the two
// apart and matching paths is the backend's part, and a failed match comes back through its error
// text.
QCoro::Task<ToolResult> OutlookMoveToFolderTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return missing("id");
    const auto folder = requiredText(invocation.input, "folder");
    if (!folder) co_return missing("folder");
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const auto r = co_await backend->moveToFolder(*id, *folder);
    if (r.error) co_return ToolResult::error(*r.error);
    // Repeats the folder as the caller wrote it, so a call made with an id shows that id, not a
    // path.
    co_return ToolResult::success(QStringLiteral("Filed \"%1\" in %2.").arg(r.value->subject, *folder));
}

ToolDefinition OutlookListEventsTool::definition() const {
    return def(name(), QStringLiteral("List Outlook calendar events in a time range."),
               objectSchema({{"start", "string"}, {"end", "string"}, {"limit", "integer"}}, {"start", "end"}),
               ToolPermission::none, ToolCapability::read);
}

QCoro::Task<ToolResult> OutlookListEventsTool::execute(ToolInvocation invocation) {
    // readDateTime gives nothing for an absent, non-text or unreadable value, so all of these end
    // in the same error below.
    const auto start = readDateTime(invocation.input, "start");
    const auto end = readDateTime(invocation.input, "end");
    if (!start || !end) co_return ToolResult::error(QStringLiteral("Missing start/end ISO timestamps."));
    // Compares points in time, not written forms: 10:00+02:00 and 08:00Z are equal and so are
    // refused, because the range must be longer than zero.
    if (!(*end > *start)) co_return ToolResult::error(QStringLiteral("\"end\" must be after \"start\"."));
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const qint64 limit = optionalInt(invocation.input, "limit").value_or(25);
    // The limit defaults to 25 and is clamped to the int range, as for max_results in the message
    // listing.
    const auto r = co_await backend->listEvents(*start, *end, static_cast<int>(std::clamp<qint64>(limit, INT_MIN, INT_MAX)));
    if (r.error) co_return ToolResult::error(*r.error);
    co_return listingResult(*r.value, "events", QStringLiteral("No events in that range."));
}

// The empty braces for attendees fill the description slot so that "string" lands in itemType.
// objectSchema then omits the description and writes the item type.
ToolDefinition OutlookCreateEventTool::definition() const {
    return def(name(), QStringLiteral("Create an Outlook calendar event."),
               objectSchema({{"title", "string"},
                             {"start", "string"},
                             {"end", "string"},
                             {"location", "string"},
                             {"description", "string"},
                             {"attendees", "array", {}, "string"}},
                            {"title", "start", "end"}),
               ToolPermission::none, ToolCapability::modify);
}

QCoro::Task<ToolResult> OutlookCreateEventTool::execute(ToolInvocation invocation) {
    const auto title = requiredText(invocation.input, "title");
    const auto start = readDateTime(invocation.input, "start");
    const auto end = readDateTime(invocation.input, "end");
    // All three values are read before any is checked, and a missing title is reported ahead of a
    // bad time.
    if (!title) co_return missing("title");
    if (!start || !end) co_return ToolResult::error(QStringLiteral("Missing start/end."));
    if (!(*end > *start)) co_return ToolResult::error(QStringLiteral("\"end\" must be after \"start\"."));
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    // Attendees that are not texts are dropped silently, and a value that is not an array counts
    // as no attendees. A wrong-typed location or description throws instead, before the event is
    // created.
    const QStringList attendees = textList(invocation.input, "attendees");
    const auto location = optionalText(invocation.input, "location");
    const auto description = optionalText(invocation.input, "description");
    const auto r = co_await backend->createEvent(*title, *start, *end, location, description, attendees);
    if (r.error) co_return ToolResult::error(*r.error);
    // The id is included so that the model can pass it to outlook_update_event later.
    co_return ToolResult::success(QStringLiteral("Event created: \"%1\" (%2).").arg(r.value->subject, r.value->id));
}

ToolDefinition OutlookUpdateEventTool::definition() const {
    return def(name(), QStringLiteral("Update an existing Outlook calendar event."),
               objectSchema({{"id", "string"},
                             {"title", "string"},
                             {"start", "string"},
                             {"end", "string"},
                             {"location", "string"},
                             {"description", "string"}},
                            {"id"}),
               ToolPermission::modifyFiles, ToolCapability::modify);
}

// Only the id is required. Each other argument travels as an optional, so the backend can tell a
// field that was not given from one given as empty text: a location of "" arrives as a value,
// while a missing or null location arrives as nothing.
QCoro::Task<ToolResult> OutlookUpdateEventTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return missing("id");
    const auto backend = backendOf(invocation);
    if (!backend) co_return notConnected();
    const auto title = optionalText(invocation.input, "title");
    const auto location = optionalText(invocation.input, "location");
    const auto description = optionalText(invocation.input, "description");
    // An unreadable time counts as not given.
    const auto start = readDateTime(invocation.input, "start");
    // Because of this leniency the update still goes ahead with the other fields when a time
    // cannot be read, unlike creation, which refuses the call.
    const auto end = readDateTime(invocation.input, "end");
    const auto r = co_await backend->updateEvent(*id, title, start, end, location, description);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return ToolResult::success(QStringLiteral("Event updated: \"%1\".").arg(r.value->subject));
}

// Creates a new instance of each tool per call and fixes their order in the list. A new Outlook
// tool has to be added here for microsoftTools to include it.
QList<ToolExecutorPtr> outlookTools() {
    return {std::make_shared<OutlookListMessagesTool>(), std::make_shared<OutlookReadMessageTool>(),
            std::make_shared<OutlookCreateDraftTool>(),  std::make_shared<OutlookSendDraftTool>(),
            std::make_shared<OutlookArchiveTool>(),      std::make_shared<OutlookTrashTool>(),
            std::make_shared<OutlookModifyLabelsTool>(), std::make_shared<OutlookDeleteTool>(),
            std::make_shared<OutlookListFoldersTool>(),  std::make_shared<OutlookMoveToFolderTool>(),
            std::make_shared<OutlookListEventsTool>(),   std::make_shared<OutlookCreateEventTool>(),
            std::make_shared<OutlookUpdateEventTool>()};
}

} // namespace corvanell
