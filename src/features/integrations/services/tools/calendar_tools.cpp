/*
 * Lets an agent list, create and change calendar events and answers in plain text. Each tool pairs
 * a definition(), which tells the agent how to call it, with an execute() coroutine that checks
 * the input, takes the calendar backend from the invocation's reader, awaits one backend call and
 * turns the outcome into a ToolResult. Bad dates, an absent backend, an exception from the backend
 * call and an error in its result all end as error replies. The tools keep no state, so an update
 * finds its event only by the id it is given.
 */
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/google/calendar_backend.h"
#include "features/integrations/services/tools/google_tools.h"
#include "features/integrations/services/tools/service_tool_args.h"

namespace corvanell {

namespace {
const AppLogger calendarToolsLog(lcIntegrations, "CalendarTools");
} // namespace

using namespace service_tool;

namespace {

// Names the calling tool, so the reply tells by itself which one lacked a reader. The Gmail tools
// have a function of the same name with other wording; the unnamed namespaces keep the two apart.
QString noBackend(const QString &tool) {
    return tool + QStringLiteral(" needs a service reader to reach the calendar backend and none was supplied.");
}

const QString kEndAfterStart = QStringLiteral("\"end\" must be after \"start\".");

QString span(const CalendarEvent &e) { return isoText(e.start) + QStringLiteral(" → ") + isoText(e.end); }

} // namespace

// Both ends of the window are required, matching the first two checks in execute(). The limit's
// default and cap are only described here and enforced there, so 25 and 100 have to change in both
// places.
ToolDefinition CalendarListEventsTool::definition() const {
    return {name(),
            QStringLiteral("List calendar events in a time range. Use this whenever the user asks what they have on, "
                           "whether they are free at a given time, or to prepare for an upcoming day or week. Returns "
                           "a scannable schedule with ids you can pass to calendar_update_event."),
            objectSchema({{"start", property("string", "Start of the window in ISO 8601 format, e.g. "
                                                       "\"2026-04-11T00:00:00\". Required.")},
                          {"end", property("string", "End of the window in ISO 8601 format, e.g. "
                                                     "\"2026-04-12T00:00:00\". Must be after start.")},
                          {"limit", property("integer", "Maximum number of events to return. Defaults to 25 and is "
                                                        "capped at 100.")}},
                         {"start", "end"}),
            ToolPermission::none, ToolCapability::read};
}

// Checks the window, asks the backend and renders one line per event. The invocation is taken by
// value so that it lives in the coroutine's own frame; a reference could dangle once the coroutine
// has been suspended at co_await.
QCoro::Task<ToolResult> CalendarListEventsTool::execute(ToolInvocation invocation) {
    const auto start = dateTime(invocation.input, "start");
    const auto end = dateTime(invocation.input, "end");
    if (!start)
        co_return ToolResult::error(
            QStringLiteral("Missing or malformed \"start\". Use ISO 8601, e.g. \"2026-04-11T00:00:00\"."));
    if (!end)
        co_return ToolResult::error(
            QStringLiteral("Missing or malformed \"end\". Use ISO 8601, e.g. \"2026-04-12T00:00:00\"."));
    // Written as "not greater" so that an empty window is refused too: start and end both at
    // 2026-04-11T00:00:00 give the error, an end one second later passes.
    if (!(*end > *start)) co_return ToolResult::error(kEndAfterStart);
    // Without a limit the backend gets 25; a limit of 500 becomes 100 and 0 becomes 1.
    const int limit = clampedInt(invocation.input, "limit", 25, 1, 100);
    auto backend = invocation.reader.hold(calendarBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    // Starts empty because it is assigned inside the try block and read after it. The handler
    // returns, so past the try block it is filled and can be dereferenced without a test.
    std::optional<CalendarBackendResult<QList<CalendarEvent>>> result;
    try {
        result = co_await backend->listEvents(*start, *end, limit);
    } catch (...) {  // becomes the tool's error result
        // currentExceptionText() takes no argument, so it has to be called inside the handler,
        // while the exception is still the current one.
        calendarToolsLog.warning(QStringLiteral("Calendar list failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Calendar list failed: ") + currentExceptionText());
    }
    // Failures that the backend reports instead of throwing arrive here. The value is dereferenced
    // only after this test, so a result without an error must carry a value.
    if (result->error) co_return ToolResult::error(*result->error);
    const QList<CalendarEvent> &events = *result->value;
    // Finding nothing is an answer and not a failure. The reply repeats the window as parsed,
    // which shows how the input was understood.
    if (events.isEmpty())
        co_return ToolResult::success(QStringLiteral("No events between ") + isoText(*start) +
                                      QStringLiteral(" and ") + isoText(*end) + u'.');
    QStringList lines{counted(events.size(), QStringLiteral("event")) + u':'};
    for (const auto &e : events) lines << e.toListLine();
    co_return ToolResult::success(joinTrimmed(lines));
}

// Title, start and end are the fields that execute() insists on. The capability is modify but the
// permission is none, unlike calendar_update_event.
ToolDefinition CalendarCreateEventTool::definition() const {
    return {name(),
            QStringLiteral("Create a new event on the user's primary calendar. Use this when the user asks you to "
                           "schedule something, block out time, or add an appointment. Always confirm the time with "
                           "the user if they gave you something ambiguous like \"tomorrow afternoon\"."),
            objectSchema({{"title", property("string", "Short summary of the event.")},
                          {"start", property("string", "Start time in ISO 8601 format, e.g. \"2026-04-11T14:00:00\".")},
                          {"end", property("string", "End time in ISO 8601 format. Must be after start.")},
                          {"location", property("string", "Optional location — room, video link, or address.")},
                          {"description", property("string", "Optional longer description / agenda.")},
                          {"attendees", stringList("Optional list of attendee email addresses.")}},
                         {"title", "start", "end"}),
            ToolPermission::none, ToolCapability::modify};
}

// Returns at the first problem, in the order title, missing times, order of times, backend, so the
// backend is not asked to create an event from partial input.
QCoro::Task<ToolResult> CalendarCreateEventTool::execute(ToolInvocation invocation) {
    const auto title = trimmedText(invocation.input, "title");
    const auto start = dateTime(invocation.input, "start");
    const auto end = dateTime(invocation.input, "end");
    if (!title) co_return ToolResult::error(QStringLiteral("Missing \"title\"."));
    if (!start || !end)
        co_return ToolResult::error(QStringLiteral("Missing \"start\" or \"end\". Use ISO 8601 timestamps."));
    if (!(*end > *start)) co_return ToolResult::error(kEndAfterStart);
    // A new event has no earlier attendees to keep, so a missing list can simply become an empty
    // one.
    const QStringList attendees = textList(invocation.input, "attendees").value_or(QStringList{});
    auto backend = invocation.reader.hold(calendarBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    std::optional<CalendarBackendResult<CalendarEvent>> result;
    try {
        // Read inside the try block because optionalText() throws on a wrong type: a number given
        // as location then ends as an error reply, and no event is created.
        const auto location = optionalText(invocation.input, "location");
        const auto description = optionalText(invocation.input, "description");
        result = co_await backend->createEvent(*title, *start, *end, location, description, attendees);
    } catch (...) {  // becomes the tool's error result
        calendarToolsLog.warning(QStringLiteral("Calendar create failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Calendar create failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    // The reply is built from the event the backend returned, not from the input. Its id is
    // included because a later calendar_update_event needs it.
    const CalendarEvent &e = *result->value;
    co_return ToolResult::success(QStringLiteral("Event created: \"") + e.summary + QStringLiteral("\" on ") + span(e) +
                                  QStringLiteral(" (id ") + e.id + QStringLiteral(")."));
}

// Only the id is required, since a field left out means no change. This is the one calendar tool
// that declares a permission other than none.
ToolDefinition CalendarUpdateEventTool::definition() const {
    return {name(),
            QStringLiteral("Change an existing calendar event. Supply only the fields you want to change — others "
                           "are left alone. Use this to reschedule, rename, or relocate an event. Changes propagate "
                           "to attendees, so prefer proposing the update to the user before calling this."),
            objectSchema({{"id", property("string", "Event id from calendar_list_events. Do not guess.")},
                          {"title", property("string")},
                          {"start", property("string")},
                          {"end", property("string")},
                          {"location", property("string")},
                          {"description", property("string")},
                          {"attendees", stringList()}},
                         {"id"}),
            ToolPermission::modifyFiles, ToolCapability::modify};
}

// Collects the wanted changes in one object, where a field without a value stands for "leave
// alone", and sends them with the id in a single call.
QCoro::Task<ToolResult> CalendarUpdateEventTool::execute(ToolInvocation invocation) {
    const auto id = trimmedText(invocation.input, "id");
    if (!id)
        co_return ToolResult::error(
            QStringLiteral("Missing \"id\". Call calendar_list_events first and pass one of the returned ids."));
    // A missing start is legal here, and dateTime() gives no value for a missing or an unreadable
    // one alike. Without this test and the next, a start of "next Friday" would be dropped and the
    // update reported as done.
    if (unreadableDateTime(invocation.input, "start"))
        co_return ToolResult::error(QStringLiteral("\"start\" is not a valid ISO 8601 timestamp."));
    if (unreadableDateTime(invocation.input, "end"))
        co_return ToolResult::error(QStringLiteral("\"end\" is not a valid ISO 8601 timestamp."));
    CalendarEventChanges changes;
    changes.start = dateTime(invocation.input, "start");
    changes.end = dateTime(invocation.input, "end");
    // Passed on without the empty-list default used when creating, because an absent list must not
    // wipe the attendees.
    changes.attendees = textList(invocation.input, "attendees");
    auto backend = invocation.reader.hold(calendarBackendProvider);
    if (!backend) co_return ToolResult::error(noBackend(name()));
    std::optional<CalendarBackendResult<CalendarEvent>> result;
    try {
        // The text fields are filled last, inside the try block, so that a wrong type is reported
        // like a failed update.
        changes.title = optionalText(invocation.input, "title");
        changes.location = optionalText(invocation.input, "location");
        changes.description = optionalText(invocation.input, "description");
        result = co_await backend->updateEvent(*id, changes);
    } catch (...) {  // becomes the tool's error result
        calendarToolsLog.warning(QStringLiteral("Calendar update failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Calendar update failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    // This is the event as returned, so a call that changes only the location still gets the title
    // and times in its reply.
    const CalendarEvent &e = *result->value;
    co_return ToolResult::success(QStringLiteral("Event updated: \"") + e.summary + QStringLiteral("\" on ") + span(e) +
                                  u'.');
}

} // namespace corvanell
