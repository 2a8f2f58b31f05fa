/*
 * Exercises nine Gmail, Calendar and Drive tools on three levels. The fixture tests put recording
 * backends into a container, run a tool on JSON input through that container, then compare the
 * reply text and the call the backend noted down. A second group drives the mock backends directly
 * on a manual clock, where state such as drafts, read marks and events carries from one call to
 * the next. The last tests check how the tools are registered and offered to an agent, and which
 * date shapes the ISO reader accepts. A fixture test that touches a recording pointer must first
 * call build(), because the pointers stay null until the providers have been read.
 */
#include "core/di/container.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/integrations/services/google/calendar_backend.h"
#include "features/integrations/services/google/drive_backend.h"
#include "features/integrations/services/google/gmail_backend.h"
#include "features/integrations/services/tools/google_tools.h"
#include "features/permissions/permissions_test_support.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace google_tools_test {

using namespace corvanell;
using namespace corvanell::test;
using namespace std::chrono_literals;

namespace {

// Backends that record what the tools asked and answer as scripted.
class RecordingGmail final : public GmailBackend {
public:
    // The scripted list comes back whole: neither the limit nor the unread flag filters it. A test
    // therefore sees what the tool asked for in the recorded line, such as "list 25 0", and
    // decides separately what the tool has to format.
    QCoro::Task<GmailBackendResult<QList<GmailMessage>>> listMessages(int limit, bool unreadOnly) override {
        calls << QStringLiteral("list %1 %2").arg(limit).arg(int(unreadOnly));
        // The call is recorded before the error is looked at, so a failed request still shows up
        // in the list of calls.
        if (error) co_return GmailBackendResult<QList<GmailMessage>>::err(*error);
        co_return GmailBackendResult<QList<GmailMessage>>::ok(messages);
    }
    QCoro::Task<GmailBackendResult<GmailMessage>> readMessage(QString id) override {
        calls << QStringLiteral("read [") + id + u']';
        if (error) co_return GmailBackendResult<GmailMessage>::err(*error);
        // value(0) yields a default message when nothing was scripted, where at(0) would be out of
        // range.
        co_return GmailBackendResult<GmailMessage>::ok(messages.value(0));
    }
    // Answers with the fixed id d-9 and echoes its arguments. It does not consult the error field,
    // so a scripted error has no effect on drafting.
    QCoro::Task<GmailBackendResult<GmailDraft>> createDraft(QString to, QString subject, QString body,
                                                           std::optional<QString> inReplyTo) override {
        // The four texts are filled in by one arg() call, so a percent sign inside a subject or
        // body is not taken for a further placeholder. A missing reply id is written as "-", which
        // tells it apart from an empty one.
        calls << QStringLiteral("draft [%1] [%2] [%3] [%4]").arg(to, subject, body, inReplyTo.value_or("-"));
        co_return GmailBackendResult<GmailDraft>::ok(GmailDraft{"d-9", to, subject, body, inReplyTo});
    }
    // The answer is the first scripted message whatever the draft id is, so the recipient, subject
    // and id in the tool's reply come from that message and not from the request.
    QCoro::Task<GmailBackendResult<GmailMessage>> sendDraft(QString draftId) override {
        calls << QStringLiteral("send [") + draftId + u']';
        if (error) co_return GmailBackendResult<GmailMessage>::err(*error);
        co_return GmailBackendResult<GmailMessage>::ok(messages.value(0));
    }
    // One entry per call in call order, so last() is the newest request and an empty list proves
    // that no request got through.
    QStringList calls;
    QList<GmailMessage> messages;
    // While set, listing, reading and sending fail with this exact text.
    std::optional<QString> error;
};

class RecordingCalendar final : public CalendarBackend {
public:
    QCoro::Task<CalendarBackendResult<QList<CalendarEvent>>> listEvents(QDateTime start, QDateTime end,
                                                                       int limit) override {
        // Both ends go through isoText, so the record also shows whether the tool kept UTC (a
        // trailing Z) or local time (no suffix).
        calls << QStringLiteral("list %1 %2 %3").arg(isoText(start), isoText(end)).arg(limit);
        co_return CalendarBackendResult<QList<CalendarEvent>>::ok(events);
    }
    // Echoes the parsed arguments back as an event with the fixed id evt_1, so the tool's
    // confirmation can be checked against the same values as the recorded line.
    QCoro::Task<CalendarBackendResult<CalendarEvent>> createEvent(QString title, QDateTime start, QDateTime end,
                                                                  std::optional<QString> location,
                                                                  std::optional<QString> description,
                                                                  QStringList attendees) override {
        calls << QStringLiteral("create [%1] %2 %3 [%4] [%5] [%6]")
                     .arg(title, isoText(start), isoText(end), location.value_or("-"), description.value_or("-"),
                          attendees.join(','));
        co_return CalendarBackendResult<CalendarEvent>::ok(
            CalendarEvent{"evt_1", title, location, description, start, end, attendees});
    }
    // Applies the changes to a fixed event named "Old" that runs from 09:00 to 09:01. Fields left
    // out of the request keep those values in the reply, while the recorded line marks them with
    // "-".
    QCoro::Task<CalendarBackendResult<CalendarEvent>> updateEvent(QString id, CalendarEventChanges c) override {
        calls << QStringLiteral("update [%1] start=%2 end=%3 title=%4 attendees=%5")
                     .arg(id, c.start ? isoText(*c.start) : "-", c.end ? isoText(*c.end) : "-", c.title.value_or("-"),
                          c.attendees ? c.attendees->join(',') : "-");
        const QDateTime t = QDateTime(QDate(2026, 4, 11), QTime(9, 0));
        co_return CalendarBackendResult<CalendarEvent>::ok(c.applyTo(CalendarEvent{id, "Old", {}, {}, t, t.addSecs(60), {}}));
    }
    QStringList calls;
    QList<CalendarEvent> events;
};

class RecordingDrive final : public DriveBackend {
public:
    // The search text is recorded but not applied, and an absent search appears as [-] while an
    // empty one appears as []. That difference is what the query tests look at.
    QCoro::Task<DriveBackendResult<QList<DriveFile>>> listFiles(int limit, std::optional<QString> search) override {
        calls << QStringLiteral("list %1 [%2]").arg(limit).arg(search.value_or("-"));
        co_return DriveBackendResult<QList<DriveFile>>::ok(files);
    }
    QCoro::Task<DriveBackendResult<DriveFile>> readFile(QString id) override {
        calls << QStringLiteral("read [") + id + u']';
        co_return DriveBackendResult<DriveFile>::ok(files.value(0));
    }
    QStringList calls;
    QList<DriveFile> files;
};

GmailMessage message(const QString &id, bool unread = true) {
    return GmailMessage{id, id, "Ana <ana@x.example>", "me@x.example", "Hello", "Snippet text",
                        QDateTime(QDate(2026, 4, 11), QTime(9, 5, 7, 12)), unread};
}

class GoogleToolsTest : public ::testing::Test {
protected:
    // Only registers factories; no backend exists yet. Each factory reads nullBackends when it
    // runs, so a test may still set that flag after SetUp. The container receives ownership
    // through the unique_ptr, and the fixture keeps a plain pointer for looking at the calls.
    void SetUp() override {
        container.overrideWith(gmailBackendProvider, [this](Ref &) -> std::unique_ptr<GmailBackend> {
            if (nullBackends) return nullptr;
            auto b = std::make_unique<RecordingGmail>();
            gmail = b.get();
            return b;
        });
        container.overrideWith(calendarBackendProvider, [this](Ref &) -> std::unique_ptr<CalendarBackend> {
            if (nullBackends) return nullptr;
            auto b = std::make_unique<RecordingCalendar>();
            calendar = b.get();
            return b;
        });
        container.overrideWith(driveBackendProvider, [this](Ref &) -> std::unique_ptr<DriveBackend> {
            if (nullBackends) return nullptr;
            auto b = std::make_unique<RecordingDrive>();
            drive = b.get();
            return b;
        });
    }
    // The recording pointers do not own their backends, so they must not be used once the
    // container has been disposed.
    void TearDown() override { container.dispose(); }

    // Reading each provider runs its factory and fills the three pointers. The tests depend on the
    // tools later getting these same instances from the container; otherwise the calls would be
    // recorded on objects the test does not hold.
    void build() {
        container.read(gmailBackendProvider);
        container.read(calendarBackendProvider);
        container.read(driveBackendProvider);
    }
    // Runs the tool's coroutine to its end and returns the result. The input is taken by value, so
    // a row of a const table can be passed without being changed, and an exception from the tool
    // is not turned into a result here.
    ToolResult run(ToolExecutor &tool, OrderedJson input) {
        return await(tool.execute(ToolInvocation{agentNamed("a1"), std::move(input), ServiceReader(&container)}));
    }

    Container container;
    // Must be set before the first provider read, since the factories look at it when they create
    // a backend.
    bool nullBackends = false;
    RecordingGmail *gmail = nullptr;
    RecordingCalendar *calendar = nullptr;
    RecordingDrive *drive = nullptr;
    GmailListMessagesTool listMail;
    GmailReadMessageTool readMail;
    GmailCreateDraftTool draftMail;
    GmailSendDraftTool sendMail;
    CalendarListEventsTool listEvents;
    CalendarCreateEventTool createEvent;
    CalendarUpdateEventTool updateEvent;
    DriveListFilesTool listFiles;
    DriveReadFileTool readFile;
};

TEST_F(GoogleToolsTest, CountArgumentsAreClampedAndWrongTypesTakeTheDefault) {
    build();
    // Mail counts fall back to 10 and are held to 1..25; event and file counts fall back to 25 and
    // are held to 1..100. So 0 and -5 become 1, and 1000 becomes 25, 100 and 100. A text, a
    // fraction or a boolean counts as no number. The last row is the largest unsigned 64-bit
    // value: read as a signed number it would be -1 and end up as 1, so expecting the upper limit
    // catches that conversion.
    const struct {
        OrderedJson value;  // null: argument left out
        int mail, events, files;
    } cases[] = {
        {nullptr, 10, 25, 25}, {0, 1, 1, 1},       {-5, 1, 1, 1},      {7, 7, 7, 7},
        {100, 25, 100, 100},   {1000, 25, 100, 100}, {"7", 10, 25, 25}, {2.5, 10, 25, 25},
        {true, 10, 25, 25},    {18446744073709551615ull, 25, 100, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        // The event tool refuses a missing window before it reaches the backend, so its input
        // needs valid dates even though the count is what is being tested.
        OrderedJson mailIn = OrderedJson::object(), eventsIn{{"start", "2026-04-11"}, {"end", "2026-04-12"}},
                    filesIn = OrderedJson::object();
        if (!c.value.is_null()) {
            mailIn["max_results"] = c.value;
            eventsIn["limit"] = c.value;
            filesIn["limit"] = c.value;
        }
        run(listMail, mailIn);
        run(listEvents, eventsIn);
        run(listFiles, filesIn);
        // The trailing 0 also confirms that leaving out only_unread asks for read and unread mail
        // alike.
        EXPECT_EQ(gmail->calls.last(), QStringLiteral("list %1 0").arg(c.mail));
        // The leading space makes the whole number match: without it an expected 25 would also
        // accept a call ending in 125.
        EXPECT_TRUE(calendar->calls.last().endsWith(QStringLiteral(" %1").arg(c.events))) << calendar->calls.last().toStdString();
        EXPECT_EQ(drive->calls.last(), QStringLiteral("list %1 [-]").arg(c.files));
    }
}

TEST_F(GoogleToolsTest, GmailListHeadersAndEmptyTexts) {
    build();
    // The heading follows the flag and the count, with a singular form for one message. Ids are
    // cut to eight characters, so m12345678901 is shown as m1234567 while m2 stays whole. Unread
    // lines start with a bullet and read ones with two spaces.
    const struct {
        OrderedJson unread;
        int count;
        const char *text;
    } cases[] = {
        {nullptr, 0, "Inbox is empty."},
        {"true", 0, "Inbox is empty."},  // a text is no boolean
        {true, 0, "No unread messages."},
        {false, 1, "1 recent message:\n• [m1234567] Ana <ana@x.example> — Hello\n\n"
                   "Use gmail_read_message with an id to read full content."},
        {true, 1, "1 unread message:\n• [m1234567] Ana <ana@x.example> — Hello\n\n"
                  "Use gmail_read_message with an id to read full content."},
        {true, 2, "2 unread messages:\n• [m1234567] Ana <ana@x.example> — Hello\n  [m2] Ana <ana@x.example> — Hello\n\n"
                  "Use gmail_read_message with an id to read full content."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The second message is already read. In the row with two messages it still appears under
        // the unread heading, because the tool formats what the backend returned without filtering
        // it again.
        gmail->messages = QList<GmailMessage>{message("m12345678901"), message("m2", false)}.mid(0, c.count);
        OrderedJson input = OrderedJson::object();
        if (!c.unread.is_null()) input["only_unread"] = c.unread;
        const ToolResult r = run(listMail, input);
        EXPECT_EQ(r.kind, ToolResultKind::success);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(GoogleToolsTest, GmailReadTrimsTheIdAndFormatsTheMessage) {
    build();
    // Null stands for leaving the argument out. A blank text and a number get the same reply as a
    // missing id, so the caller sees one message for three mistakes.
    for (const OrderedJson &bad : {OrderedJson(nullptr), OrderedJson("   "), OrderedJson(42)}) {
        OrderedJson input = OrderedJson::object();
        if (!bad.is_null()) input["id"] = bad;
        const ToolResult r = run(readMail, input);
        EXPECT_EQ(r.kind, ToolResultKind::error);
        EXPECT_EQ(r.text, "Missing or empty \"id\" argument. Call gmail_list_messages first and pass one of the "
                          "returned ids.");
    }
    // None of the refused ids reached the backend.
    EXPECT_TRUE(gmail->calls.isEmpty());
    gmail->messages = {message("m1")};
    const ToolResult r = run(readMail, {{"id", "  m1 \n"}});
    EXPECT_EQ(gmail->calls, QStringList{"read [m1]"});
    EXPECT_EQ(r.text, "From: Ana <ana@x.example>\nTo: me@x.example\nSubject: Hello\nReceived: 2026-04-11T09:05:07.012"
                      "\n\nSnippet text");
}

TEST_F(GoogleToolsTest, GmailDraftChecksArgumentsInOrder) {
    build();
    // The checks run in the order to, subject, body, and the first failure is the one reported.
    // The recipient is trimmed and must not be blank, whereas subject and body need only be texts:
    // the row with an empty subject and no body complains about the body, and the row where both
    // are empty succeeds.
    const struct {
        OrderedJson input;
        const char *text;
        ToolResultKind kind;
    } cases[] = {
        {OrderedJson::object(), "Missing \"to\" recipient.", ToolResultKind::error},
        {{{"to", "  "}, {"subject", "s"}, {"body", "b"}}, "Missing \"to\" recipient.", ToolResultKind::error},
        {{{"to", "a@x.example"}, {"body", "b"}}, "Missing \"subject\".", ToolResultKind::error},
        {{{"to", "a@x.example"}, {"subject", 3}, {"body", "b"}}, "Missing \"subject\".", ToolResultKind::error},
        {{{"to", "a@x.example"}, {"subject", ""}}, "Missing \"body\".", ToolResultKind::error},
        {{{"to", " a@x.example "}, {"subject", ""}, {"body", ""}},
         "Draft saved with id \"d-9\". Call gmail_send_draft with this id to send it, or create another draft to "
         "replace it.",
         ToolResultKind::success},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.dump());
        const ToolResult r = run(draftMail, c.input);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
    }
    // Comparing the whole list shows that the last row alone got through, and that its recipient
    // had lost its surrounding spaces.
    EXPECT_EQ(gmail->calls, QStringList{"draft [a@x.example] [] [] [-]"});

    // Unlike the required fields, an optional field of the wrong type ends in the general failure
    // reply. The test pins the prefix and leaves the detail after it open.
    const ToolResult wrongType = run(draftMail, {{"to", "a@x.example"}, {"subject", "s"}, {"body", "b"}, {"in_reply_to", 5}});
    EXPECT_EQ(wrongType.kind, ToolResultKind::error);
    EXPECT_TRUE(wrongType.text.startsWith("Gmail draft failed: ")) << wrongType.text.toStdString();
    run(draftMail, {{"to", "a@x.example"}, {"subject", "s"}, {"body", "b"}, {"in_reply_to", "m1"}});
    EXPECT_EQ(gmail->calls.last(), "draft [a@x.example] [s] [b] [m1]");
}

TEST_F(GoogleToolsTest, GmailSendAndBackendErrorsPassThrough) {
    build();
    EXPECT_EQ(run(sendMail, {{"draft_id", " "}}).text, "Missing \"draft_id\" argument.");
    // The scripted message differs from the request in each field the reply shows, so the text
    // below can only come from what the backend returned.
    GmailMessage sent = message("s1", false);
    sent.to = "bo@x.example";
    sent.subject = "Plan";
    gmail->messages = {sent};
    EXPECT_EQ(run(sendMail, {{"draft_id", " d1 "}}).text, "Sent to bo@x.example. Subject: \"Plan\". Gmail id: s1.");
    EXPECT_EQ(gmail->calls.last(), "send [d1]");

    gmail->error = QStringLiteral("Google OAuth token missing.");
    // One input holds the keys of the three tools, so the same call gets past each tool's argument
    // check. Drafting is left out because the recording backend does not fail there.
    for (ToolExecutor *tool : std::initializer_list<ToolExecutor *>{&listMail, &readMail, &sendMail}) {
        const ToolResult r = run(*tool, {{"id", "m"}, {"draft_id", "d"}});
        EXPECT_EQ(r.kind, ToolResultKind::error);
        EXPECT_EQ(r.text, "Google OAuth token missing.");
    }
}

TEST_F(GoogleToolsTest, NoBackendGivesEachToolsTextAndNoReaderThrows) {
    nullBackends = true;
    // Each input is valid for its tool, so the expected reply comes from the backend lookup and
    // not from an argument check. The empty subject and body are enough for a draft, and an id
    // alone is enough for an event update.
    const struct {
        ToolExecutor *tool;
        OrderedJson input;
        const char *text;
    } cases[] = {
        {&listMail, OrderedJson::object(),
         "gmail_list_messages needs a service reader to reach the Gmail backend and none was supplied."},
        {&readMail, {{"id", "m"}},
         "gmail_read_message needs a service reader to reach the Gmail backend and none was supplied."},
        {&draftMail, {{"to", "a@x.example"}, {"subject", ""}, {"body", ""}},
         "gmail_create_draft needs a service reader to reach the Gmail backend and none was supplied."},
        {&sendMail, {{"draft_id", "d"}},
         "gmail_send_draft needs a service reader to reach the Gmail backend and none was supplied."},
        {&listEvents, {{"start", "2026-04-11"}, {"end", "2026-04-12"}},
         "calendar_list_events needs a service reader to reach the calendar backend and none was supplied."},
        {&createEvent, {{"title", "t"}, {"start", "2026-04-11"}, {"end", "2026-04-12"}},
         "calendar_create_event needs a service reader to reach the calendar backend and none was supplied."},
        {&updateEvent, {{"id", "e"}},
         "calendar_update_event needs a service reader to reach the calendar backend and none was supplied."},
        {&listFiles, OrderedJson::object(), "No reader supplied."},
        {&readFile, {{"id", "f"}}, "No reader supplied."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool->name().toStdString());
        const ToolResult r = run(*c.tool, c.input);
        EXPECT_EQ(r.kind, ToolResultKind::error);
        EXPECT_EQ(r.text, c.text);
        // A reader without a container is a different case from a null backend: the first throws
        // out of the tool, the second comes back as an error result.
        EXPECT_ANY_THROW(await(c.tool->execute(ToolInvocation{agentNamed("a1"), c.input, ServiceReader()})));
    }
}

TEST_F(GoogleToolsTest, CalendarListChecksTheWindowBeforeTheBackend) {
    // The start is judged before the end, so when both are unreadable the start is named. The
    // order of the two is checked last, and equal times are refused just like reversed ones.
    const struct {
        OrderedJson input;
        const char *text;
    } cases[] = {
        {{{"end", "2026-04-12"}}, "Missing or malformed \"start\". Use ISO 8601, e.g. \"2026-04-11T00:00:00\"."},
        {{{"start", "tomorrow"}, {"end", "nope"}},
         "Missing or malformed \"start\". Use ISO 8601, e.g. \"2026-04-11T00:00:00\"."},
        {{{"start", "2026-04-11"}, {"end", 5}}, "Missing or malformed \"end\". Use ISO 8601, e.g. \"2026-04-12T00:00:00\"."},
        {{{"start", "2026-04-11T10:00:00"}, {"end", "2026-04-11T10:00:00"}}, "\"end\" must be after \"start\"."},
        {{{"start", "2026-04-11T10:00:00Z"}, {"end", "2026-04-11T09:00:00Z"}}, "\"end\" must be after \"start\"."},
    };
    nullBackends = true;  // no backend is looked up before the window passes
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.dump());
        const ToolResult r = run(listEvents, c.input);
        EXPECT_EQ(r.kind, ToolResultKind::error);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(GoogleToolsTest, CalendarListTextsKeepTheZoneOfTheWindow) {
    build();
    // The window is printed as it was read: a Z stays a Z, and a time without a zone is not
    // converted. A bare date means midnight, and 12:30 gains seconds and milliseconds.
    EXPECT_EQ(run(listEvents, {{"start", "2026-04-11T00:00:00Z"}, {"end", "2026-04-12T00:00:00Z"}}).text,
              "No events between 2026-04-11T00:00:00.000Z and 2026-04-12T00:00:00.000Z.");
    EXPECT_EQ(run(listEvents, {{"start", "2026-04-11"}, {"end", "2026-04-11T12:30"}}).text,
              "No events between 2026-04-11T00:00:00.000 and 2026-04-11T12:30:00.000.");
    // 09:05 plus 55 minutes gives the 10:00 in the expected line. The ten-character id is cut to
    // eight, and the two attendees are shown as (+2).
    const QDateTime t(QDate(2026, 4, 11), QTime(9, 5));
    const CalendarEvent e{"abcdefghij", "Review", QString("Room 4"), {}, t, t.addSecs(55 * 60), {"a", "b"}};
    calendar->events = {e};
    EXPECT_EQ(run(listEvents, {{"start", "2026-04-11"}, {"end", "2026-04-12"}}).text,
              "1 event:\n[abcdefgh] 2026-04-11 09:05–10:00 — Review @ Room 4 (+2)");
    // An empty location drops the @ part and an empty attendee list drops the count. The event
    // also ends when it starts, which the listing prints as it is.
    calendar->events = {e, CalendarEvent{"e2", "Gap", QString(""), {}, t, t, {}}};
    EXPECT_EQ(run(listEvents, {{"start", "2026-04-11"}, {"end", "2026-04-12"}}).text,
              "2 events:\n[abcdefgh] 2026-04-11 09:05–10:00 — Review @ Room 4 (+2)\n[e2] 2026-04-11 09:05–09:05 — Gap");
}

TEST_F(GoogleToolsTest, CalendarCreateFiltersAttendeesAndChecksOptionalTexts) {
    build();
    // Attendees that are not texts are dropped one by one, so the number and the null vanish and
    // two addresses remain. The title is trimmed before it is sent.
    const ToolResult made = run(createEvent, {{"title", "  Sync  "},
                                              {"start", "2026-04-11T14:00:00Z"},
                                              {"end", "2026-04-11T15:00:00Z"},
                                              {"attendees", {"a@x.example", 4, "b@x.example", nullptr}}});
    EXPECT_EQ(made.text, "Event created: \"Sync\" on 2026-04-11T14:00:00.000Z → 2026-04-11T15:00:00.000Z (id evt_1).");
    EXPECT_EQ(calendar->calls.last(),
              "create [Sync] 2026-04-11T14:00:00.000Z 2026-04-11T15:00:00.000Z [-] [-] [a@x.example,b@x.example]");
    // A single text in place of a list gives no attendees instead of an error, so the event is
    // still created.
    run(createEvent, {{"title", "x"}, {"start", "2026-04-11"}, {"end", "2026-04-12"}, {"attendees", "a@x.example"}});
    EXPECT_TRUE(calendar->calls.last().endsWith("[-] [-] []"));

    EXPECT_EQ(run(createEvent, {{"title", " "}, {"start", "2026-04-11"}, {"end", "2026-04-12"}}).text,
              "Missing \"title\".");
    // A missing end gets a message that covers both fields, unlike the listing tool, which names
    // the one at fault.
    EXPECT_EQ(run(createEvent, {{"title", "x"}, {"start", "2026-04-11"}}).text,
              "Missing \"start\" or \"end\". Use ISO 8601 timestamps.");
    EXPECT_EQ(run(createEvent, {{"title", "x"}, {"start", "2026-04-12"}, {"end", "2026-04-11"}}).text,
              "\"end\" must be after \"start\".");
    // Attendees are filtered leniently, but an optional text of the wrong type stops the creation
    // with an error.
    const ToolResult wrong =
        run(createEvent, {{"title", "x"}, {"start", "2026-04-11"}, {"end", "2026-04-12"}, {"location", 12}});
    EXPECT_EQ(wrong.kind, ToolResultKind::error);
    EXPECT_TRUE(wrong.text.startsWith("Calendar create failed: ")) << wrong.text.toStdString();
}

TEST_F(GoogleToolsTest, CalendarUpdatePassesOnlyWhatWasGiven) {
    build();
    EXPECT_EQ(run(updateEvent, {{"title", "x"}}).text,
              "Missing \"id\". Call calendar_list_events first and pass one of the returned ids.");
    // As in the listing tool, the start is reported first when neither time can be read.
    EXPECT_EQ(run(updateEvent, {{"id", "e"}, {"start", "soon"}, {"end", "later"}}).text,
              "\"start\" is not a valid ISO 8601 timestamp.");
    EXPECT_EQ(run(updateEvent, {{"id", "e"}, {"end", 9}}).text, "\"end\" is not a valid ISO 8601 timestamp.");
    // The three refusals above happened before any request was sent.
    EXPECT_TRUE(calendar->calls.isEmpty());

    // A null start and an attendee value that is no list both count as not given, so the backend
    // sees "-" for them and would leave those fields alone. The times in the reply are those of
    // the recording backend's fixed event.
    const ToolResult r = run(updateEvent, {{"id", " e1 "}, {"start", nullptr}, {"title", "New"}, {"attendees", "x"}});
    EXPECT_EQ(calendar->calls.last(), "update [e1] start=- end=- title=New attendees=-");
    EXPECT_EQ(r.text, "Event updated: \"New\" on 2026-04-11T09:00:00.000 → 2026-04-11T09:01:00.000.");
    // The offset is applied and the time is passed on in UTC: 10:00 at +02:00 is 08:00Z. In a real
    // list the number is dropped and "a" remains.
    run(updateEvent, {{"id", "e1"}, {"end", "2026-04-11T10:00:00+02:00"}, {"attendees", {"a", 1}}});
    EXPECT_EQ(calendar->calls.last(), "update [e1] start=- end=2026-04-11T08:00:00.000Z title=- attendees=a");
    const ToolResult wrong = run(updateEvent, {{"id", "e1"}, {"description", false}});
    EXPECT_TRUE(wrong.text.startsWith("Calendar update failed: ")) << wrong.text.toStdString();
}

TEST_F(GoogleToolsTest, DriveListAndReadTexts) {
    build();
    // A null query means no search, the same as leaving it out. An empty text does count as a
    // search and changes the reply, and the query is passed on with its spaces, unlike the ids,
    // which are trimmed.
    EXPECT_EQ(run(listFiles, OrderedJson::object()).text, "Drive is empty.");
    EXPECT_EQ(run(listFiles, {{"query", nullptr}}).text, "Drive is empty.");
    EXPECT_EQ(run(listFiles, {{"query", ""}}).text, "No files matched \"\".");
    EXPECT_EQ(run(listFiles, {{"query", " deck "}}).text, "No files matched \" deck \".");
    EXPECT_EQ(drive->calls.last(), "list 25 [ deck ]");
    // A query that is no text throws out of this tool instead of giving an error result.
    EXPECT_ANY_THROW(await(listFiles.execute(ToolInvocation{agentNamed("a1"), OrderedJson{{"query", 3}}, ServiceReader(&container)})));

    // Given in UTC so that the modified time read back below ends in Z.
    const QDateTime t(QDate(2026, 4, 11), QTime(8, 0), Qt::UTC);
    // 4096 bytes divided by 1024 gives the 4.0 KB in the line. The file has no content, which the
    // reading tool has to say in words.
    drive->files = {DriveFile{"f1", "notes.md", "text/markdown", 4096, t, std::nullopt}};
    EXPECT_EQ(run(listFiles, OrderedJson::object()).text,
              "1 file:\n[f1] notes.md (4.0 KB, text/markdown)\n\nUse drive_read_file with an id to read text content.");
    // The second file is there for the plural heading; its own line is not compared.
    drive->files.append(DriveFile{"f2", "b", "", 1023, t, std::nullopt});
    EXPECT_TRUE(run(listFiles, OrderedJson::object()).text.startsWith("2 files:\n"));

    EXPECT_EQ(run(readFile, {{"id", "  "}}).text, "Missing \"id\".");
    EXPECT_EQ(run(readFile, {{"id", " f1 "}}).text,
              "File: notes.md\nType: text/markdown\nModified: 2026-04-11T08:00:00.000Z\n\n(no content)");
    EXPECT_EQ(drive->calls.last(), "read [f1]");
}

// ---- demo twins ----

class GoogleDemoTwinTest : public ::testing::Test {
protected:
    // The mock backends take the current time from this clock and also wait on it, so their dates
    // are fixed and their waits can be counted.
    ManualClock clock{QDateTime(QDate(2026, 4, 11), QTime(8, 0))};
};

TEST_F(GoogleDemoTwinTest, GmailTwinListsReadsAndSendsDraftsOnce) {
    MockGmailBackend gmail(clock);
    // The order of the following steps matters, because the mailbox remembers them: this count has
    // to be taken before the invoice message is read.
    const auto unread = await(gmail.listMessages(10, true));
    ASSERT_EQ(unread.value->size(), 3);
    EXPECT_EQ(unread.value->at(1).id, "mock_msg_invoice");
    const auto two = await(gmail.listMessages(2, false));
    ASSERT_EQ(two.value->size(), 2);
    EXPECT_EQ(two.value->at(0).subject, "Q4 launch prep — need your call by Friday");
    EXPECT_EQ(two.value->at(1).id, "mock_msg_invoice");

    ASSERT_FALSE(await(gmail.readMessage("mock_msg_invoice")).error);
    // Reading marked the invoice message as read, so three unread messages have become two.
    // Reading it again still works.
    EXPECT_EQ(await(gmail.listMessages(10, true)).value->size(), 2);
    EXPECT_FALSE(await(gmail.readMessage("mock_msg_invoice")).error);
    EXPECT_EQ(await(gmail.readMessage("nope")).error,
              QString("No message with id \"nope\" in the inbox. Call gmail_list_messages first to see valid ids."));

    // The number of waits is noted first so that the refusal below can be shown to add none.
    const qsizetype waits = clock.sleeps().size();
    EXPECT_EQ(await(gmail.createDraft("   ", "s", "b", std::nullopt)).error, QString("Draft needs a \"to\" recipient."));
    EXPECT_EQ(clock.sleeps().size(), waits);  // refused without waiting

    const auto draft = await(gmail.createDraft(" bo@x.example ", "S", "Body", std::nullopt));
    ASSERT_TRUE(draft.value->id.startsWith("draft_"));
    EXPECT_EQ(draft.value->to, "bo@x.example");
    // Sending uses up the draft, which is why the second attempt with the same id fails. The sent
    // message takes its snippet from the draft's body.
    const auto sent = await(gmail.sendDraft(draft.value->id));
    ASSERT_FALSE(sent.error);
    EXPECT_EQ(sent.value->to, "bo@x.example");
    EXPECT_EQ(sent.value->snippet, "Body");
    EXPECT_EQ(await(gmail.sendDraft(draft.value->id)).error,
              "No draft with id \"" + draft.value->id +
                  "\". Drafts are one-shot: if you've already sent this one, create a new draft before sending.");
    // An id shorter than eight characters must come out whole.
    const GmailMessage shortId{"abc", "abc", "F", "", "S", "", {}, true};
    EXPECT_EQ(shortId.toListLine(), "• [abc] F — S");
}

TEST_F(GoogleDemoTwinTest, CalendarTwinOverlapsAndKeepsAFailedUpdateUnchanged) {
    MockCalendarBackend calendar(clock);
    const QDate today = clock.now().date();
    // The day's window covers the three seeded events of the clock's date, and the order of their
    // ids is part of the check.
    const auto day = await(calendar.listEvents(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59)), 10));
    ASSERT_EQ(day.value->size(), 3);
    EXPECT_EQ(day.value->at(0).id, "seed_standup");
    EXPECT_EQ(day.value->at(1).id, "seed_focus");
    EXPECT_EQ(day.value->at(2).id, "seed_1on1");
    // An event counts when it overlaps the window, and touching is not enough. The stand-up starts
    // at 09:30, so a window ending at 09:30 misses it and one ending at 09:31 finds it.
    EXPECT_TRUE(await(calendar.listEvents(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(9, 30)), 10)).value->isEmpty());
    EXPECT_EQ(await(calendar.listEvents(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(9, 31)), 10)).value->size(), 1);
    EXPECT_EQ(await(calendar.listEvents(clock.now(), clock.now(), 10)).error, QString("Time range end must be after start."));

    CalendarEventChanges early;
    // Only the end changes, and 09:00 lies before the existing start of 09:30. The check must
    // therefore look at the merged event, not at the changes alone.
    early.end = QDateTime(today, QTime(9, 0));
    EXPECT_EQ(await(calendar.updateEvent("seed_standup", early)).error, QString("Event end must be after its start."));
    // Reads the stored event and not the reply: a refused update must leave the old end of 09:45
    // in place.
    EXPECT_EQ(calendar.events().at(0).end, QDateTime(today, QTime(9, 45)));
    CalendarEventChanges rename;
    rename.title = QStringLiteral("Daily");
    const auto renamed = await(calendar.updateEvent("seed_standup", rename));
    EXPECT_EQ(renamed.value->summary, "Daily");
    // A change of title leaves the start as it was.
    EXPECT_EQ(renamed.value->start, QDateTime(today, QTime(9, 30)));
    EXPECT_EQ(await(calendar.updateEvent("x", rename)).error,
              QString("No event with id \"x\". Call calendar_list_events first to see valid ids."));
}

TEST_F(GoogleDemoTwinTest, DriveTwinListsNewestFirstSearchesNamesAndRefusesBinaries) {
    MockDriveBackend drive(clock);
    const auto all = await(drive.listFiles(10, std::nullopt));
    QStringList ids;
    for (const auto &f : *all.value) ids << f.id;
    // Compared as a whole list, because the order of the files is part of what is tested.
    EXPECT_EQ(ids, (QStringList{"file_notes", "file_q4_deck", "file_budget", "file_photo"}));
    EXPECT_EQ(all.value->at(1).toListLine(), "[file_q4_deck] Q4 Launch Deck.pptx (2.3 MB, application/vnd.ms-powerpoint)");
    EXPECT_EQ(all.value->at(2).toListLine(), "[file_budget] Budget 2026.xlsx (150.0 KB, application/vnd.ms-excel)");
    // The search ignores case in both directions: DECK finds "Deck" and q4 finds "Q4" in the same
    // file name.
    EXPECT_EQ(await(drive.listFiles(10, QString("DECK"))).value->size(), 1);
    EXPECT_EQ(await(drive.listFiles(10, QString("q4"))).value->at(0).id, "file_q4_deck");
    // The refusal names the file and its type, so the caller learns why the text is missing.
    EXPECT_EQ(await(drive.readFile("file_photo")).error,
              QString("File \"team_offsite.jpg\" is a binary (image/jpeg) and cannot be read as text."));
    EXPECT_TRUE(await(drive.readFile("file_notes")).value->content->startsWith("# Product Meeting"));
    EXPECT_EQ(await(drive.readFile("zz")).error, QString("No file with id \"zz\". Call drive_list_files first."));
}

// ---- registration and shared readers ----

TEST(GoogleToolRegistry, EveryGoogleToolIsRegisteredWithItsAppAndCapability) {
    Container container;
    // The registry is held by reference and belongs to the container, so the container is disposed
    // at the very end of the test.
    const AgentToolRegistry &registry = container.read(agentToolRegistryProvider);
    // Capability and permission are separate columns and need not agree: creating a draft or an
    // event modifies something but needs no permission, while updating an event needs modifyFiles.
    const struct {
        const char *name;
        const char *app;
        ToolCapability capability;
        ToolPermission permission;
    } cases[] = {
        {"gmail_list_messages", "gmail", ToolCapability::read, ToolPermission::none},
        {"gmail_read_message", "gmail", ToolCapability::read, ToolPermission::none},
        {"gmail_create_draft", "gmail", ToolCapability::modify, ToolPermission::none},
        {"gmail_send_draft", "gmail", ToolCapability::send, ToolPermission::sendMessages},
        {"calendar_list_events", "calendar", ToolCapability::read, ToolPermission::none},
        {"calendar_create_event", "calendar", ToolCapability::modify, ToolPermission::none},
        {"calendar_update_event", "calendar", ToolCapability::modify, ToolPermission::modifyFiles},
        {"drive_list_files", "drive", ToolCapability::read, ToolPermission::none},
        {"drive_read_file", "drive", ToolCapability::read, ToolPermission::none},
    };
    Agent agent = agentNamed("a1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolExecutorPtr tool = registry.find(c.name);
        // Stops the test here, since the next line would follow a null pointer.
        ASSERT_TRUE(tool);
        const ToolDefinition d = tool->definition();
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.integrationId(), c.app);
        EXPECT_EQ(d.capability, c.capability);
        EXPECT_EQ(d.permission, c.permission);
        EXPECT_EQ(d.inputSchema["type"], "object");
        // Collects the names while checking the rows, so that the agent below has the nine tools
        // enabled.
        agent.enabledTools << c.name;
    }
    // Offered by name; the legacy flags hold back sending until allowed.
    agent.permissions.canSendMessages = false;
    // With both flags off, the send tool and the event update tool drop out. The other two modify
    // tools stay, which shows that the permission decides here and not the capability.
    agent.permissions.canModifyFiles = false;
    QStringList offered;
    for (const auto &d : registry.toolsFor(agent))
        if (d.name != "propose_action") offered << d.name;  // offered to every agent with tools
    // Exactly the tools no legacy flag holds back.
    QStringList expected;
    // Derived from the table above, so the seven rows without a permission are expected and a new
    // row is taken into account by itself.
    for (const auto &c : cases)
        if (c.permission == ToolPermission::none) expected << c.name;
    EXPECT_FALSE(offered.contains("gmail_send_draft"));
    EXPECT_FALSE(offered.contains("calendar_update_event"));
    // Compared as sets, because the order in which the registry offers the tools is not part of
    // the rule.
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()), QSet<QString>(expected.begin(), expected.end()));
    container.dispose();
}

TEST(IsoDateTimeReader, ReadsTheAcceptedShapesAndRefusesTheRest) {
    // Without a zone the time stays local and prints no suffix; with an offset it becomes UTC, so
    // 09:05:07 at -01:30 is 10:35:07Z and 01:00 at +05 falls on the day before. Fractions are cut
    // to milliseconds, not rounded. Days past the end of a month roll over: February 2026 has 28
    // days, so the 30th becomes 2 March, and 24:00 becomes the next midnight. A zone needs a time
    // before it, hence the refused "2026-04-11Z".
    const struct {
        const char *text;
        const char *iso;  // nullptr: refused
    } cases[] = {
        {"2026-04-11", "2026-04-11T00:00:00.000"},
        {"20260411", "2026-04-11T00:00:00.000"},
        {"2026-04-11T09:05", "2026-04-11T09:05:00.000"},
        {"2026-04-11 09:05:07.1234567", "2026-04-11T09:05:07.123"},
        {"2026-04-11T09:05:07,5", "2026-04-11T09:05:07.500"},
        {"2026-04-11T09:05:07Z", "2026-04-11T09:05:07.000Z"},
        {"2026-04-11T09:05:07z", "2026-04-11T09:05:07.000Z"},
        {"2026-04-11T09:05:07+02:00", "2026-04-11T07:05:07.000Z"},
        {"2026-04-11T09:05:07 -0130", "2026-04-11T10:35:07.000Z"},
        {"2026-04-11T01+05", "2026-04-10T20:00:00.000Z"},
        {"2026-02-30", "2026-03-02T00:00:00.000"},
        {"2026-04-11T24:00:00Z", "2026-04-12T00:00:00.000Z"},
        {"+012026-04-11", "+012026-04-11T00:00:00.000"},
        {"2026-04-11Z", nullptr},
        {"2026-4-11", nullptr},
        {"tomorrow", nullptr},
        {"2026-04-11T09:05:07Z trailing", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = readIsoDateTime(QString::fromUtf8(c.text));
        if (!c.iso) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(isoText(*parsed), c.iso);
    }
}

} // namespace

} // namespace google_tools_test
