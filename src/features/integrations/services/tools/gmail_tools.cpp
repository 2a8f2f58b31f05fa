/*
 * Lets an agent browse, read, draft and send Gmail messages, and builds the combined list of
 * Google tools. Sending takes two calls: one saves a draft and replies with its id, the other
 * sends the draft with that id, so writing and sending stay separate steps with different
 * permissions. Each execute() awaits one backend call, and an exception from it or an error in its
 * result comes back as an error reply. The tools hold no state, so the ids in the replies are what
 * links one call to the next.
 */
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/google/calendar_backend.h"
#include "features/integrations/services/google/drive_backend.h"
#include "features/integrations/services/google/gmail_backend.h"
#include "features/integrations/services/tools/google_tools.h"
#include "features/integrations/services/tools/service_tool_args.h"

namespace corvanell {

namespace {
const AppLogger gmailToolsLog(lcIntegrations, "GmailTools");
} // namespace

using namespace service_tool;

// Makes new instances on each call: four for Gmail, three for the calendar, two for Drive. The
// order follows the declarations in google_tools.h, as the comment there promises. A tool declared
// there does not get into this list by itself and has to be added here too.
QList<ToolExecutorPtr> googleTools() {
    return {std::make_shared<GmailListMessagesTool>(),  std::make_shared<GmailReadMessageTool>(),
            std::make_shared<GmailCreateDraftTool>(),   std::make_shared<GmailSendDraftTool>(),
            std::make_shared<CalendarListEventsTool>(), std::make_shared<CalendarCreateEventTool>(),
            std::make_shared<CalendarUpdateEventTool>(), std::make_shared<DriveListFilesTool>(),
            std::make_shared<DriveReadFileTool>()};
}

namespace {

// Separate from its namesake in the calendar tools, so a change of wording here does not reach
// that one.
QString noBackend(const QString &tool) {
    return tool + QStringLiteral(" needs a service reader to reach the Gmail backend and none was supplied.");
}

// Builds the reply of gmail_read_message: four header lines, a blank line, then the snippet field
// as the message text.
QString formatMessage(const GmailMessage &m) {
    return QStringLiteral("From: ") + m.from + QStringLiteral("\nTo: ") + m.to + QStringLiteral("\nSubject: ") +
           m.subject + QStringLiteral("\nReceived: ") + isoText(m.receivedAt) + QStringLiteral("\n\n") + m.snippet;
}

} // namespace

// Neither field is required. The 10 and 25 in the text repeat the arguments that execute() gives
// to clampedInt(), so the two have to be kept in step.
ToolDefinition GmailListMessagesTool::definition() const {
    return {name(),
            QStringLiteral("List recent Gmail messages. Use this to browse the user's inbox before deciding which "
                           "message to read in detail. Returns each message as a short summary line with the id you "
                           "can pass to gmail_read_message."),
            objectSchema({{"max_results", property("integer", "Maximum number of messages to return. Defaults to 10 "
                                                              "and is capped at 25.")},
                          {"only_unread", property("boolean", "When true, skip already-read messages. Useful for "
                                                              "\"what have I missed\" style requests.")}}),
            ToolPermission::none, ToolCapability::read};
}

// Takes the backend before reading the input: both fields are optional, so there is no
// missing-argument reply that would have to come first.
QCoro::Task<ToolResult> GmailListMessagesTool::execute(ToolInvocation invocation) {
    auto backend = invocation.reader.hold(gmailBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    // Without max_results the backend is asked for 10 messages; 100 is cut to 25 and 0 is raised
    // to 1.
    const int count = clampedInt(invocation.input, "max_results", 10, 1, 25);
    // Steers three things below: the backend's filter, the reply for an empty list and the noun in
    // the heading.
    const bool unreadOnly = flag(invocation.input, "only_unread");
    // Declared before the try block because it is read after it; the handler returns, so it is
    // filled by then.
    std::optional<GmailBackendResult<QList<GmailMessage>>> result;
    try {
        result = co_await backend->listMessages(count, unreadOnly);
    } catch (...) {  // becomes the tool's error result
        gmailToolsLog.warning(QStringLiteral("Gmail list failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Gmail list failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    const QList<GmailMessage> &messages = *result->value;
    // An empty list with the filter on says nothing about mail already read, so "Inbox is empty."
    // is kept for the unfiltered case.
    if (messages.isEmpty())
        co_return ToolResult::success(unreadOnly ? QStringLiteral("No unread messages.")
                                                 : QStringLiteral("Inbox is empty."));
    // The heading names the filter, so that a list of unread mail is not taken for all recent
    // mail.
    QStringList lines{counted(messages.size(), unreadOnly ? QStringLiteral("unread message")
                                                         : QStringLiteral("recent message")) +
                      u':'};
    for (const auto &m : messages) lines << m.toListLine();
    lines << QString() << QStringLiteral("Use gmail_read_message with an id to read full content.");
    co_return ToolResult::success(joinTrimmed(lines));
}

// The description promises that the message gets marked as read. execute() makes no separate call
// for that and leaves it to readMessage().
ToolDefinition GmailReadMessageTool::definition() const {
    return {name(),
            QStringLiteral("Read the full content of a single Gmail message by id. Use this after "
                           "gmail_list_messages to open a specific thread the user mentioned. Marks the message as "
                           "read."),
            objectSchema({{"id", property("string", "The message id from gmail_list_messages. Do not guess — always "
                                                    "get it from a listing first.")}},
                         {"id"}),
            ToolPermission::none, ToolCapability::read};
}

// Refuses an empty id as well as an absent one, and the reply names the tool that supplies ids, so
// the agent can recover without guessing.
QCoro::Task<ToolResult> GmailReadMessageTool::execute(ToolInvocation invocation) {
    const auto id = trimmedText(invocation.input, "id");
    if (!id)
        co_return ToolResult::error(QStringLiteral("Missing or empty \"id\" argument. Call gmail_list_messages first "
                                                   "and pass one of the returned ids."));
    auto backend = invocation.reader.hold(gmailBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    std::optional<GmailBackendResult<GmailMessage>> result;
    try {
        result = co_await backend->readMessage(*id);
    } catch (...) {  // becomes the tool's error result
        gmailToolsLog.warning(QStringLiteral("Gmail read failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Gmail read failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    co_return ToolResult::success(formatMessage(*result->value));
}

// Only in_reply_to may be left out. The permission is none, which rests on the rule in the
// description that a draft goes out only through gmail_send_draft; code that sends from here would
// break it.
ToolDefinition GmailCreateDraftTool::definition() const {
    return {name(),
            QStringLiteral("Compose a Gmail draft without sending it. Safe to call autonomously — drafts only leave "
                           "the device when gmail_send_draft is called with the returned id. Use this to prepare "
                           "replies and new messages for the user to review or have you send."),
            objectSchema({{"to", property("string", "Recipient email address.")},
                          {"subject", property("string", "Subject line. Keep it short and specific.")},
                          {"body", property("string", "Full body of the email in plain text. Sign off with the "
                                                      "user's name if you know it.")},
                          {"in_reply_to", property("string", "Optional id of the message this is replying to. "
                                                             "Threads the draft into the same conversation.")}},
                         {"to", "subject", "body"}),
            ToolPermission::none, ToolCapability::modify};
}

// Checks recipient, subject and body in that order and reports the first one missing, so a call
// without any of them hears about "to" only.
QCoro::Task<ToolResult> GmailCreateDraftTool::execute(ToolInvocation invocation) {
    const auto to = trimmedText(invocation.input, "to");
    if (!to) co_return ToolResult::error(QStringLiteral("Missing \"to\" recipient."));
    // Subject and body are read with text() and the recipient with trimmedText(), so blanks and
    // line breaks around the written text are not cut off here.
    const auto subject = text(invocation.input, "subject");
    if (!subject) co_return ToolResult::error(QStringLiteral("Missing \"subject\"."));
    const auto body = text(invocation.input, "body");
    if (!body) co_return ToolResult::error(QStringLiteral("Missing \"body\"."));
    auto backend = invocation.reader.hold(gmailBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    std::optional<GmailBackendResult<GmailDraft>> result;
    try {
        // Inside the try block, so that a value of the wrong type ends as an error reply and no
        // draft is made. If the field is absent, the backend is given no message to reply to.
        const auto inReplyTo = optionalText(invocation.input, "in_reply_to");
        result = co_await backend->createDraft(*to, *subject, *body, inReplyTo);
    } catch (...) {  // becomes the tool's error result
        gmailToolsLog.warning(QStringLiteral("Gmail draft failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Gmail draft failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    // The id has to be in the reply, since it is the agent's only handle on the draft:
    // gmail_send_draft takes nothing else.
    co_return ToolResult::success(QStringLiteral("Draft saved with id \"") + result->value->id +
                                  QStringLiteral("\". Call gmail_send_draft with this id to send it, or create "
                                                 "another draft to replace it."));
}

// The one Google tool with the sendMessages permission and the send capability. Both have to stay
// with the tool that calls sendDraft(), as they are what sets it apart from drafting.
ToolDefinition GmailSendDraftTool::definition() const {
    return {name(),
            QStringLiteral("Send a Gmail draft that was previously created with gmail_create_draft. This is "
                           "destructive — the message actually leaves the device and reaches the recipient. Only "
                           "call this when the user has explicitly asked you to send, or when they confirm an "
                           "approval prompt."),
            objectSchema({{"draft_id", property("string", "Draft id returned by gmail_create_draft. Drafts are "
                                                          "one-shot — after sending, create a new draft if you need "
                                                          "to send another message.")}},
                         {"draft_id"}),
            ToolPermission::sendMessages, ToolCapability::send};
}

// Sends by id alone. Recipient, subject and body are those given when the draft was made, so a
// correction needs a new draft and not other arguments here.
QCoro::Task<ToolResult> GmailSendDraftTool::execute(ToolInvocation invocation) {
    const auto draftId = trimmedText(invocation.input, "draft_id");
    if (!draftId) co_return ToolResult::error(QStringLiteral("Missing \"draft_id\" argument."));
    auto backend = invocation.reader.hold(gmailBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    std::optional<GmailBackendResult<GmailMessage>> result;
    try {
        // The id and the backend are checked before this call because mail that has gone out
        // cannot be called back.
        result = co_await backend->sendDraft(*draftId);
    } catch (...) {  // becomes the tool's error result
        gmailToolsLog.warning(QStringLiteral("Gmail send failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Gmail send failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    // This is the message as the backend returned it, so the id in the reply is the message's own
    // and not the draft id from the input.
    const GmailMessage &sent = *result->value;
    co_return ToolResult::success(QStringLiteral("Sent to ") + sent.to + QStringLiteral(". Subject: \"") +
                                  sent.subject + QStringLiteral("\". Gmail id: ") + sent.id + u'.');
}

} // namespace corvanell
