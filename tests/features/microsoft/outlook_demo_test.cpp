/*
 * Drives MockOutlookBackend through its awaited calls and pins the ids, error texts and list lines
 * it answers with. The fixture builds one backend per test on a clock set to noon, so each test
 * starts from the demo's own sample data. Within a test the order of calls matters, because reads,
 * moves, sends and deletes change what the later lines look up.
 */
#include "features/integrations/services/microsoft/outlook_backend.h"

#include "support/async.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace outlook_demo_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Keeps order and duplicates, so comparing the result checks sorting and count as well as
// membership.
QStringList idsOf(const QList<OutlookMessage> &messages) {
    QStringList ids;
    for (const auto &m : messages) ids << m.id;
    return ids;
}

class OutlookDemoTest : public ::testing::Test {
protected:
    // Must stay above demo: members are constructed in declaration order, and demo is handed this
    // clock.
    ManualClock clock{QDateTime(QDate(2026, 4, 14), QTime(12, 0))};
    MockOutlookBackend demo{clock};
};

TEST_F(OutlookDemoTest, ListsNewestFirstAndReadingMarksRead) {
    EXPECT_EQ(idsOf(*await(demo.listMessages(2, true)).value), (QStringList{"omsg_manager", "omsg_it"}));
    EXPECT_EQ(idsOf(*await(demo.listMessages(10, false)).value),
              (QStringList{"omsg_manager", "omsg_it", "omsg_newsletter"}));
    const auto read = await(demo.readMessage("omsg_manager"));
    EXPECT_FALSE(read.value->unread);
    // Reading took omsg_manager off the unread list. omsg_newsletter is missing although the limit
    // of 10 leaves room, so it was already read at the start.
    EXPECT_EQ(idsOf(*await(demo.listMessages(10, true)).value), QStringList{"omsg_it"});
    EXPECT_EQ(*await(demo.readMessage("nope")).error, "No message \"nope\".");
}

TEST_F(OutlookDemoTest, ListLineMarksUnreadAndShortensTheId) {
    const auto list = *await(demo.listMessages(10, false)).value;
    // The id is cut to eight characters, "omsg_manager" to "omsg_man". Unread lines open with a
    // bullet and a space, read ones with two spaces, so the ids line up.
    EXPECT_TRUE(list[0].toListLine().startsWith(QString::fromUtf8("\u2022 [omsg_man] ")));
    EXPECT_TRUE(list[0].toListLine().endsWith(QString::fromUtf8(" \u2014 Performance review \u2014 please book a slot")));
    EXPECT_TRUE(list[2].toListLine().startsWith("  [omsg_new] "));
}

TEST_F(OutlookDemoTest, DraftsNeedARecipientAndSendOnce) {
    EXPECT_EQ(*await(demo.createDraft("   ", "s", "b", std::nullopt)).error, "Missing \"to\".");
    const auto draft = await(demo.createDraft(" bo@x.com ", "Hi", "Body", "conv_perf"));
    EXPECT_EQ(draft.value->to, "bo@x.com");
    const auto sent = await(demo.sendDraft(draft.value->id));
    EXPECT_EQ(sent.value->conversationId, "conv_perf");
    EXPECT_TRUE(sent.value->id.startsWith("osent_"));
    // Sending uses the draft up, so the second call finds nothing under that id.
    EXPECT_EQ(*await(demo.sendDraft(draft.value->id)).error, "No draft \"" + draft.value->id + "\".");
}

TEST_F(OutlookDemoTest, MoveResolvesPathsIgnoringCaseAndWellKnownNames) {
    ASSERT_FALSE(await(demo.moveToFolder("omsg_it", "receipts/2026")).error);
    EXPECT_EQ(idsOf(demo.folderMessages("fld_receipts_2026")), QStringList{"omsg_it"});
    ASSERT_FALSE(await(demo.moveToFolder("omsg_it", "Deleted Items")).error);
    EXPECT_EQ(idsOf(demo.deletedItems()), QStringList{"omsg_it"});
    // A move takes the message out of its former folder, so it is never listed in both.
    EXPECT_TRUE(demo.folderMessages("fld_receipts_2026").isEmpty());
    // The error offers only user folder paths. "Deleted Items" resolved above but is not among
    // them.
    EXPECT_EQ(*await(demo.moveToFolder("omsg_manager", "Taxes")).error,
              "No folder \"Taxes\". Available paths: Receipts/2026, Receipts/2025-tax, Personal/Family, "
              "Actioned/Finances/House. Call outlook_list_folders for the full list.");
}

TEST_F(OutlookDemoTest, TrashTwiceKeepsOneCopy) {
    ASSERT_FALSE(await(demo.trashMessage("omsg_it")).error);
    // The message already lies in deletedItems() here. The call must still succeed without adding
    // a second entry.
    ASSERT_FALSE(await(demo.trashMessage("omsg_it")).error);
    EXPECT_EQ(idsOf(demo.deletedItems()), QStringList{"omsg_it"});
    ASSERT_FALSE(await(demo.deleteForever("omsg_it")).error);
    EXPECT_TRUE(demo.deletedItems().isEmpty());
    EXPECT_EQ(*await(demo.archiveMessage("omsg_it")).error, "No message \"omsg_it\".");
}

TEST_F(OutlookDemoTest, CategoriesComeAndGo) {
    await(demo.modifyCategories("omsg_it", {"Work", "Urgent"}, {}));
    // "Never" was not set, and removing it is no error. Work and Urgent minus Work leaves Urgent.
    await(demo.modifyCategories("omsg_it", {}, {"Work", "Never"}));
    EXPECT_EQ(demo.categoriesOf("omsg_it"), QStringList{"Urgent"});
    await(demo.modifyCategories("omsg_it", {}, {"Urgent"}));
    // Removing the last category drops the whole entry instead of leaving an empty list behind.
    EXPECT_FALSE(demo.hasCategoryEntry("omsg_it"));
}

TEST_F(OutlookDemoTest, FoldersListWellKnownThenUserFolders) {
    const auto folders = *await(demo.listFolders()).value;
    // Fatal on purpose, since the lines below index up to 7.
    ASSERT_EQ(folders.size(), 8);
    EXPECT_EQ(folders[2].id, "deleteditems");
    EXPECT_EQ(folders[2].path, "Deleted Items");
    EXPECT_EQ(folders[7].displayName, "House");
    EXPECT_EQ(folders[7].path, "Actioned/Finances/House");
}

TEST_F(OutlookDemoTest, EventsOverlapStrictlyAndUpdateKeepsTheRest) {
    const QDateTime midnight(QDate(2026, 4, 14), QTime(0, 0));
    const auto today = *await(demo.listEvents(midnight, midnight.addDays(1), 25)).value;
    ASSERT_EQ(today.size(), 2);
    EXPECT_EQ(today[0].id, "oevt_standup");
    EXPECT_EQ(today[1].id, "oevt_review");
    EXPECT_EQ(*await(demo.listEvents(midnight, midnight, 25)).error, "End must be after start.");
    const QDateTime standupEnd(QDate(2026, 4, 14), QTime(9, 15));
    // The standup ends at 09:15, exactly where this window opens. Touching ends do not count as
    // overlap.
    EXPECT_EQ(await(demo.listEvents(standupEnd, standupEnd.addSecs(60), 25)).value->size(), 0);
    // Start and end are equal too, yet the blank title is what gets reported.
    EXPECT_EQ(*await(demo.createEvent("  ", midnight, midnight, std::nullopt, std::nullopt, {})).error, "Title required.");
    // An empty optional means "leave as it is": only the location changes, while subject and
    // attendees survive.
    const auto moved = await(demo.updateEvent("oevt_standup", std::nullopt, std::nullopt, std::nullopt, "Room 9", std::nullopt));
    EXPECT_EQ(moved.value->subject, "Morning standup");
    EXPECT_EQ(moved.value->attendees.size(), 2);
    EXPECT_EQ(moved.value->toListLine(),
              QString::fromUtf8("[oevt_standup] 2026-04-14 09:00\u201309:15 \u2014 Morning standup @ Room 9"));
    EXPECT_FALSE(today[1].toListLine().contains(" @ "));
}

} // namespace

} // namespace outlook_demo_test
