/*
 * Runs the Outlook tools from JSON input to reply text, with a demo mailbox behind them. The
 * fixture puts a RecordingOutlook into a container; run() hands that container to the tool, which
 * gets its backend from there, calls it and turns the result into text. The recorder notes a few
 * arguments on the way and leaves the answers to MockOutlookBackend. The last test needs no
 * mailbox and checks how dates are read and written.
 */
#include "features/integrations/services/microsoft/outlook_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"
#include "features/integrations/services/tools/microsoft/outlook_tools.h"

#include "support/async.h"
#include "support/manual_clock.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace outlook_tools_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

const QString kNotConnected = QString::fromUtf8("Outlook not connected. Connect in Settings \u2192 Integrations.");

// Records what reaches the backend and answers from a demo mailbox.
class RecordingOutlook final : public OutlookBackend {
public:
    explicit RecordingOutlook(Clock &clock) : demo(clock) {}
    MockOutlookBackend demo;
    // Shared by listMessages and listEvents, so it holds the limit of whichever ran last; -1 means
    // neither has run.
    int lastLimit = -1;
    QString lastId;
    // Set only by updateEvent. Empty means either that no update has run or that the last one
    // carried no start.
    std::optional<QDateTime> lastStart;

    QCoro::Task<OutlookBackendResult<QList<OutlookMessage>>> listMessages(int limit, bool unreadOnly) override {
        lastLimit = limit;
        co_return co_await demo.listMessages(limit, unreadOnly);
    }
    QCoro::Task<OutlookBackendResult<OutlookMessage>> readMessage(QString id) override {
        lastId = id;
        co_return co_await demo.readMessage(id);
    }
    QCoro::Task<OutlookBackendResult<OutlookDraft>> createDraft(QString to, QString subject, QString body,
                                                                std::optional<QString> inReplyTo) override {
        // Nothing is recorded here, so the demo's task is returned directly instead of being
        // awaited in a coroutine of its own.
        return demo.createDraft(to, subject, body, inReplyTo);
    }
    QCoro::Task<OutlookBackendResult<OutlookMessage>> sendDraft(QString id) override { return demo.sendDraft(id); }
    QCoro::Task<OutlookBackendResult<QList<OutlookFolder>>> listFolders() override { return demo.listFolders(); }
    QCoro::Task<OutlookBackendResult<OutlookMessage>> moveToFolder(QString id, QString folder) override {
        return demo.moveToFolder(id, folder);
    }
    QCoro::Task<OutlookBackendResult<OutlookMessage>> archiveMessage(QString id) override { return demo.archiveMessage(id); }
    QCoro::Task<OutlookBackendResult<OutlookMessage>> trashMessage(QString id) override { return demo.trashMessage(id); }
    QCoro::Task<OutlookBackendResult<std::monostate>> deleteForever(QString id) override { return demo.deleteForever(id); }
    QCoro::Task<OutlookBackendResult<OutlookMessage>> modifyCategories(QString id, QStringList add, QStringList remove) override {
        return demo.modifyCategories(id, add, remove);
    }
    QCoro::Task<OutlookBackendResult<QList<OutlookEvent>>> listEvents(QDateTime s, QDateTime e, int limit) override {
        lastLimit = limit;
        co_return co_await demo.listEvents(s, e, limit);
    }
    QCoro::Task<OutlookBackendResult<OutlookEvent>> createEvent(QString t, QDateTime s, QDateTime e, std::optional<QString> l,
                                                                std::optional<QString> d, QStringList a) override {
        return demo.createEvent(t, s, e, l, d, a);
    }
    QCoro::Task<OutlookBackendResult<OutlookEvent>> updateEvent(QString id, std::optional<QString> t,
                                                                std::optional<QDateTime> s, std::optional<QDateTime> e,
                                                                std::optional<QString> l, std::optional<QString> d) override {
        // Noted before forwarding, so a test can see what the tool passed on even if the demo
        // refuses the update.
        lastStart = s;
        return demo.updateEvent(id, t, s, e, l, d);
    }
};

class OutlookToolsTest : public ::testing::Test {
protected:
    void SetUp() override { connect(true); }
    // Replaces the container and with it the backend it owned. The backend pointer is set only
    // when the lambda runs, and it is not reset here, so read it only after a run() that reached
    // the current container's backend.
    void connect(bool withBackend) {
        container = std::make_unique<Container>();
        container->overrideWith(outlookBackendProvider, [this, withBackend](Ref &) -> std::unique_ptr<OutlookBackend> {
            // A null backend is how the tools learn that Outlook is not connected.
            if (!withBackend) return nullptr;
            auto b = std::make_unique<RecordingOutlook>(clock);
            // The raw pointer is taken before ownership passes to the container. It is for looking
            // only and must not be deleted.
            backend = b.get();
            return b;
        });
    }
    // Exceptions thrown by a tool pass through to the caller, which the tests for wrong argument
    // types rely on.
    ToolResult run(ToolExecutor &tool, OrderedJson input) {
        return await(tool.execute(ToolInvocation{Agent{}, std::move(input), ServiceReader(container.get())}));
    }

    // Declared before container so that it is destroyed after it, as the backend inside was built
    // on this clock.
    ManualClock clock{QDateTime(QDate(2026, 4, 14), QTime(12, 0))};
    std::unique_ptr<Container> container;
    RecordingOutlook *backend = nullptr;
};

TEST_F(OutlookToolsTest, EveryToolSaysNotConnectedWithoutBackend) {
    connect(false);
    // The rows must follow the order of outlookTools(), since both lists are walked by index. Each
    // input has to get past the tool's argument checks, or the reply would be about a missing
    // argument instead of the connection.
    const QList<std::pair<QString, OrderedJson>> calls{
        {"outlook_list_messages", OrderedJson::object()},
        {"outlook_read_message", {{"id", "m"}}},
        {"outlook_create_draft", {{"to", "a"}, {"subject", ""}, {"body", ""}}},
        {"outlook_send_draft", {{"draft_id", "d"}}},
        {"outlook_archive", {{"id", "m"}}},
        {"outlook_trash", {{"id", "m"}}},
        {"outlook_modify_labels", {{"id", "m"}, {"add", {"x"}}}},
        {"outlook_delete", {{"id", "m"}}},
        {"outlook_list_folders", OrderedJson::object()},
        {"outlook_move_to_folder", {{"id", "m"}, {"folder", "f"}}},
        {"outlook_list_events", {{"start", "2026-04-14T00:00:00Z"}, {"end", "2026-04-15T00:00:00Z"}}},
        {"outlook_create_event", {{"title", "t"}, {"start", "2026-04-14T09:00:00Z"}, {"end", "2026-04-14T10:00:00Z"}}},
        {"outlook_update_event", {{"id", "e"}}},
    };
    const auto tools = outlookTools();
    // A new tool without a row here fails at once, before the loop can index past the end of
    // calls.
    ASSERT_EQ(tools.size(), calls.size());
    for (qsizetype i = 0; i < tools.size(); ++i) {
        ASSERT_EQ(tools[i]->name(), calls[i].first);
        const ToolResult r = run(*tools[i], calls[i].second);
        EXPECT_EQ(r.kind, ToolResultKind::error) << calls[i].first.toStdString();
        EXPECT_EQ(r.text, kNotConnected) << calls[i].first.toStdString();
    }
}

TEST_F(OutlookToolsTest, DefinitionsCarryIntegrationPermissionAndCapability) {
    for (const auto &tool : outlookTools()) {
        const ToolDefinition d = tool->definition();
        EXPECT_EQ(d.integrationId(), "outlook");
        EXPECT_EQ(d.inputSchema["type"], "object");
    }
    EXPECT_EQ(OutlookDeleteTool().definition().capability, ToolCapability::delete_);
    EXPECT_EQ(OutlookSendDraftTool().definition().permission, ToolPermission::sendMessages);
    EXPECT_EQ(OutlookModifyLabelsTool().definition().inputSchema["properties"]["add"]["items"]["type"], "string");
    // A tool without required arguments leaves the key out of its schema instead of listing none.
    EXPECT_FALSE(OutlookListFoldersTool().definition().inputSchema.contains("required"));
}

TEST_F(OutlookToolsTest, OneMessageStillHasThePluralHeader) {
    OutlookListMessagesTool tool;
    const ToolResult r = run(tool, {{"max_results", 1}});
    EXPECT_EQ(r.kind, ToolResultKind::success);
    // The word stays plural even for one message. The full id is cut to eight characters, as in
    // the demo's list lines.
    EXPECT_EQ(r.text, QString::fromUtf8("1 messages:\n\u2022 [omsg_man] Dana Whitfield <dana.whitfield@northwind-demo.com> "
                                        "\u2014 Performance review \u2014 please book a slot"));
    // Large limits reach the backend as they are; the tool does not cap them.
    run(tool, {{"max_results", 500}});
    EXPECT_EQ(backend->lastLimit, 500);
}

TEST_F(OutlookToolsTest, WrongTypedOptionalArgumentsEscapeExecute) {
    OutlookListMessagesTool list;
    // A wrong type in an optional argument is thrown, not returned as an error result. Code that
    // calls execute has to be ready for that.
    EXPECT_THROW(run(list, {{"max_results", "5"}}), mstools::ArgumentTypeError);
    EXPECT_THROW(run(list, {{"only_unread", "yes"}}), mstools::ArgumentTypeError);
    EXPECT_EQ(run(list, {{"max_results", nullptr}}).kind, ToolResultKind::success);  // null counts as absent
    OutlookCreateDraftTool draft;
    EXPECT_THROW(run(draft, {{"to", "a@x.com"}, {"subject", "s"}, {"body", "b"}, {"in_reply_to", 7}}),
                 mstools::ArgumentTypeError);
    OutlookListEventsTool events;
    // 2.5 is a number but not a whole one, and that is enough to be refused.
    EXPECT_THROW(run(events, {{"start", "2026-04-14T00:00:00Z"}, {"end", "2026-04-15T00:00:00Z"}, {"limit", 2.5}}),
                 mstools::ArgumentTypeError);
    OutlookUpdateEventTool update;
    EXPECT_THROW(run(update, {{"id", "oevt_review"}, {"location", 4}}), mstools::ArgumentTypeError);
}

TEST_F(OutlookToolsTest, RequiredTextsAreCheckedButNotTrimmed) {
    OutlookReadMessageTool read;
    EXPECT_EQ(run(read, {{"id", ""}}).text, "Missing \"id\".");
    // For a required text, a wrong type is reported just like a missing one, unlike the optional
    // arguments that throw.
    EXPECT_EQ(run(read, {{"id", 5}}).text, "Missing \"id\".");
    // Three blanks are not empty, so they pass the tool's check and arrive at the backend
    // untouched.
    run(read, {{"id", "   "}});
    EXPECT_EQ(backend->lastId, "   ");
    OutlookCreateDraftTool draft;
    // Subject has to be present but may be empty: leaving it out fails here, while "" is accepted
    // in the next call.
    EXPECT_EQ(run(draft, {{"to", "a"}, {"body", ""}}).text, "Missing \"subject\".");
    const ToolResult saved = run(draft, {{"to", "a@x.com"}, {"subject", ""}, {"body", ""}});
    EXPECT_TRUE(saved.text.startsWith("Draft saved: \"odraft_")) << saved.text.toStdString();
}

TEST_F(OutlookToolsTest, LabelsNeedANameToAddOrRemove) {
    // With no backend in place, a lookup made too early would answer with the not-connected text
    // instead of the one expected below.
    connect(false);
    // The call below passes "Work" as a plain string. Only a list supplies names, so this counts
    // as nothing to add.
    OutlookModifyLabelsTool tool;
    // Refused before the backend is looked up.
    EXPECT_EQ(run(tool, {{"id", "m"}, {"add", "Work"}}).text,
              "Pass at least one of \"add\" or \"remove\" with category names.");
    connect(true);
    // The 3 is not a string and is dropped, so only Work and Urgent are added and named in the
    // reply.
    const ToolResult r = run(tool, {{"id", "omsg_it"}, {"add", {"Work", 3, "Urgent"}}, {"remove", {"Old"}}});
    EXPECT_EQ(r.text, "Updated categories on \"Password expiry in 7 days\". added: Work, Urgent removed: Old");
}

TEST_F(OutlookToolsTest, FilingTexts) {
    OutlookArchiveTool archive;
    EXPECT_EQ(run(archive, {{"id", "omsg_it"}}).text, "Archived: \"Password expiry in 7 days\".");
    OutlookTrashTool trash;
    EXPECT_EQ(run(trash, {{"id", "omsg_newsletter"}}).text,
              "Moved to Deleted Items: \"Northwind Weekly: what's new this week\". Recoverable for ~30 days.");
    OutlookDeleteTool remove;
    // The message was archived above and is still found, so deleting is not limited to the inbox.
    // The reply names the id because deleteForever returns no message to take a subject from.
    EXPECT_EQ(run(remove, {{"id", "omsg_it"}}).text,
              "Permanently deleted message \"omsg_it\". This action cannot be undone.");
    OutlookMoveToFolderTool move;
    // The reply repeats the folder as the caller typed it, in lower case, not the path it was
    // resolved to.
    EXPECT_EQ(run(move, {{"id", "omsg_manager"}, {"folder", "personal/family"}}).text,
              "Filed \"Performance review \u2014 please book a slot\" in personal/family.");
    EXPECT_EQ(run(move, {{"id", "omsg_manager"}}).text, "Missing \"folder\".");
    OutlookListFoldersTool folders;
    EXPECT_TRUE(run(folders, OrderedJson::object()).text.startsWith("8 folders:\n- Inbox\n- Archive\n"));
}

TEST_F(OutlookToolsTest, EventWindowsAndUpdates) {
    OutlookListEventsTool list;
    // Without a backend the two range errors below can only come from the tool itself, so they are
    // checked before the lookup.
    connect(false);
    // An empty window is refused too: the end has to be later than the start, not equal to it.
    EXPECT_EQ(run(list, {{"start", "2026-04-14T09:00:00Z"}, {"end", "2026-04-14T09:00:00Z"}}).text,
              "\"end\" must be after \"start\".");
    // A timestamp that cannot be read is reported as if it were missing.
    EXPECT_EQ(run(list, {{"start", "yesterday"}, {"end", "2026-04-14T09:00:00Z"}}).text,
              "Missing start/end ISO timestamps.");
    connect(true);
    // Times without a zone are read as local, like the demo's own events. The window from 13:00 to
    // 16:00 thus holds the 14:00 review in any time zone and leaves out the 09:00 standup.
    const ToolResult one = run(list, {{"start", "2026-04-14T13:00:00"}, {"end", "2026-04-14T16:00:00"}, {"limit", 1000}});
    EXPECT_EQ(one.text, QString::fromUtf8("1 events:\n[oevt_review] 2026-04-14 14:00\u201315:00 \u2014 Q4 review prep"));
    EXPECT_EQ(backend->lastLimit, 1000);
    EXPECT_EQ(run(list, {{"start", "2030-01-01T00:00:00"}, {"end", "2030-01-02T00:00:00"}}).text,
              "No events in that range.");

    OutlookUpdateEventTool update;
    // An unreadable start is ignored here, not refused: the title still changes, and the backend
    // receives no start at all.
    const ToolResult updated = run(update, {{"id", "oevt_review"}, {"start", "next tuesday"}, {"title", "Prep"}});
    EXPECT_EQ(updated.text, "Event updated: \"Prep\".");
    EXPECT_FALSE(backend->lastStart.has_value());

    OutlookCreateEventTool create;
    const ToolResult created =
        run(create, {{"title", "  "}, {"start", "2026-04-14T09:00:00Z"}, {"end", "2026-04-14T10:00:00Z"}});
    EXPECT_EQ(created.text, "Title required.");  // blanks pass the tool; the demo refuses them
    // The wording differs from the list tool's message for the same gap, so the two texts cannot
    // be shared.
    EXPECT_EQ(run(create, {{"title", "T"}, {"start", "2026-04-14T09:00:00Z"}}).text, "Missing start/end.");
}

TEST(MicrosoftToolDates, ReaderAndIsoText) {
    using mstools::parseToolDateTime;
    // The reference instant for the checks below; QDateTime compares points in time, so other
    // offsets can equal it.
    const QDateTime nine(QDate(2026, 4, 14), QTime(9, 0), Qt::UTC);
    EXPECT_EQ(*parseToolDateTime("2026-04-14T09:00:00Z"), nine);
    // The compact form with a two-digit offset: 11:00 at +02 is 09:00 UTC.
    EXPECT_EQ(*parseToolDateTime("20260414T110000+02"), nine);
    // A blank may replace the T and may stand before a lower-case z. Digits beyond milliseconds
    // are cut, so .123456 becomes 123 ms.
    EXPECT_EQ(*parseToolDateTime("2026-04-14 09:00:00.123456 z"), nine.addMSecs(123));
    EXPECT_EQ(parseToolDateTime("2026-04-14T09:00")->timeSpec(), Qt::LocalTime);
    // Days past the month's end roll over: February 2026 has 28 days, so the 30th lands two days
    // later, on 2 March.
    EXPECT_EQ(parseToolDateTime("2026-02-30")->date(), QDate(2026, 3, 2));
    // A zone is accepted only after a time, not directly after a date.
    EXPECT_FALSE(parseToolDateTime("2026-04-14Z"));
    EXPECT_FALSE(parseToolDateTime("14/04/2026"));
    EXPECT_EQ(isoText(nine.addMSecs(7)), "2026-04-14T09:00:00.007Z");
    // Milliseconds always take three digits. A local time gets no zone mark, so its text alone
    // does not fix the instant.
    EXPECT_EQ(isoText(QDateTime(QDate(2026, 4, 14), QTime(9, 0))), "2026-04-14T09:00:00.000");
}

} // namespace

} // namespace outlook_tools_test
