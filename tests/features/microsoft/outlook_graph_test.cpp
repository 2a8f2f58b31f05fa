/*
 * Runs RealOutlookBackend against a scripted local HTTP server and checks both directions: the
 * requests it sends and how it maps the answers. A test scripts its routes, builds a backend with
 * outlook(), awaits one or more calls, then looks at the result and at the requests the server
 * recorded. Paths are compared in percent-encoded form, so the tests also pin how ids are escaped.
 */
#include "features/integrations/services/microsoft/outlook_backend.h"

#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace outlook_graph_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A body that is not a JSON object gives an empty object, so a missing request body shows up as
// failed value checks.
QJsonObject jsonBody(const RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The unread count is left out entirely when not given, which lets a test tell "zero unread" from
// "not reported".
QJsonObject folder(const QString &id, const QString &name, int children = 0, std::optional<int> unread = std::nullopt) {
    QJsonObject o{{"id", id}, {"displayName", name}, {"childFolderCount", children}};
    if (unread) o.insert("unreadItemCount", *unread);
    return o;
}

class OutlookGraphTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a listening
    // server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Each call replaces the backend and destroys the previous one, so a reference from an earlier
    // call must not be used afterwards. The token is captured by value because the provider can be
    // asked for it after this function has returned.
    RealOutlookBackend &outlook(std::optional<QString> token = QStringLiteral("tok")) {
        GraphSettings s;
        // The scripted routes all start with /v1.0, so the base address has to carry that part.
        s.baseUrl = QUrl(server.baseUrl().toString() + QStringLiteral("/v1.0"));
        backend = std::make_unique<RealOutlookBackend>(
            [token]() -> QCoro::Task<std::optional<QString>> { co_return token; }, s);
        return *backend;
    }
    // The ids in children go into the route path as they stand. An id with reserved characters
    // must therefore be passed escaped, such as "rcpt%3D" for the folder "rcpt=".
    void folders(const QJsonArray &top, const QList<QPair<QByteArray, QJsonArray>> &children = {}) {
        server.route("GET", "/v1.0/me/mailFolders", ScriptedResponse::json(200, json({{"value", top}})));
        for (const auto &[id, list] : children)
            server.route("GET", "/v1.0/me/mailFolders/" + id + "/childFolders",
                         ScriptedResponse::json(200, json({{"value", list}})));
    }
    // The path is compared without the query: the categories test finds its GET here although that
    // request carries $select. Method and path must match exactly, including the escaping.
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const {
        QList<RecordedRequest> out;
        for (const auto &r : server.requests())
            if (r.method == method && r.path == path) out << r;
        return out;
    }

    ScriptedHttpServer server;
    std::unique_ptr<RealOutlookBackend> backend;
};

TEST_F(OutlookGraphTest, WithoutTokenNothingLeavesTheProcess) {
    auto &o = outlook(std::nullopt);
    EXPECT_EQ(*await(o.listMessages(10, false)).error, "MS OAuth token missing.");
    // A move by name would have to list the folders first. The token error still comes back plain,
    // without a list-folders prefix.
    EXPECT_EQ(*await(o.moveToFolder("m1", "Receipts")).error, "MS OAuth token missing.");
    EXPECT_EQ(*await(o.listEvents(QDateTime::currentDateTime(), QDateTime::currentDateTime().addDays(1), 5)).error,
              "MS OAuth token missing.");
    // From here on o refers to a destroyed backend. An empty token is treated just like a missing
    // one.
    auto &empty = outlook(QString());
    EXPECT_EQ(*await(empty.deleteForever("m1")).error, "MS OAuth token missing.");
    // The server outlives both backends, so this one check covers all the calls above.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OutlookGraphTest, ListMessagesAsksOnePageAndFiltersOnlyWhenAsked) {
    // The first message has no isRead, a sender without a name and a stray 3 among its recipients.
    // The second has little more than an id. Mapping must cope with both instead of rejecting the
    // page.
    const QJsonArray value{QJsonObject{{"id", "AAMkAGI2=abc"},
                                       {"subject", "Hi"},
                                       {"from", QJsonObject{{"emailAddress", QJsonObject{{"address", "a@x.com"}}}}},
                                       {"toRecipients", QJsonArray{QJsonObject{{"emailAddress", QJsonObject{{"name", "Bo"}, {"address", "bo@x.com"}}}}, 3}},
                                       {"receivedDateTime", "2026-04-14T09:00:00Z"}},
                           QJsonObject{{"id", "m2"}, {"isRead", false}}};
    // The next-page link is there as bait: following it would add a request and break the count
    // below.
    server.route("GET", "/v1.0/me/mailFolders/inbox/messages", ScriptedResponse::json(200, json({{"value", value}, {"@odata.nextLink", "x"}})));
    auto &o = outlook();
    const auto all = await(o.listMessages(7, false));
    ASSERT_FALSE(all.error) << all.error->toStdString();
    ASSERT_EQ(all.value->size(), 2);
    const OutlookMessage &first = all.value->at(0);
    EXPECT_EQ(first.from, "a@x.com");
    // The 3 is not an object but still yields an empty entry, hence the trailing separator after
    // Bo.
    EXPECT_EQ(first.to, "Bo <bo@x.com>, ");
    EXPECT_FALSE(first.unread);  // no "isRead": read
    EXPECT_TRUE(all.value->at(1).unread);
    EXPECT_EQ(first.receivedDateTime, QDateTime(QDate(2026, 4, 14), QTime(9, 0), Qt::UTC));

    await(o.listMessages(3, true));
    // Two list calls, two requests, so neither went on to a second page. It is fatal because both
    // requests are indexed below.
    ASSERT_EQ(server.requests().size(), 2);
    const QUrlQuery plain(server.requests()[0].url);
    EXPECT_EQ(plain.queryItemValue("$top"), "7");
    EXPECT_FALSE(plain.hasQueryItem("$filter"));
    // Decoded fully so that the value can be compared as plain text with its space.
    EXPECT_EQ(plain.queryItemValue("$orderby", QUrl::FullyDecoded), "receivedDateTime desc");
    EXPECT_EQ(QUrlQuery(server.requests()[1].url).queryItemValue("$filter", QUrl::FullyDecoded), "isRead eq false");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
}

TEST_F(OutlookGraphTest, FolderWalkIsDepthFirstWithFullPaths) {
    // Only Receipts and 2026 announce children, and only they get a childFolders route. The folder
    // with the empty id is expected to be left out of the result.
    folders({folder("inbox-id", "Inbox", 0, 4), folder("rcpt=", "Receipts", 2), folder("", "Nameless"),
             folder("arch", "Archive", 0, 0)},
            {{"rcpt%3D", {folder("y26", "2026", 1), folder("tax", "2025-tax")}}, {"y26", {folder("q1", "Q1")}}});
    const auto r = await(outlook().listFolders());
    ASSERT_FALSE(r.error) << r.error->toStdString();
    QStringList paths;
    for (const auto &f : *r.value) paths << f.path;
    // A parent comes before its children, and a branch is finished before the next sibling starts.
    // That is why Q1, two levels down, precedes 2025-tax.
    EXPECT_EQ(paths, (QStringList{"Inbox", "Receipts", "Receipts/2026", "Receipts/2026/Q1", "Receipts/2025-tax", "Archive"}));
    EXPECT_EQ(r.value->at(0).unreadItemCount, 4);
    // Receipts reported no unread count. -1 marks that, as 0 would claim there is nothing unread.
    EXPECT_EQ(r.value->at(1).unreadItemCount, -1);
    EXPECT_EQ(r.value->at(2).displayName, "2026");
}

TEST_F(OutlookGraphTest, MoveByPathIgnoresCaseAndSendsTheFolderId) {
    folders({folder("inbox-id", "Inbox"), folder("rcpt", "Receipts", 1)}, {{"rcpt", {folder("AQMk=2026", "2026")}}});
    // The message id "AAMk=msg/1" must be escaped in the path: a bare slash would split it into
    // two segments.
    server.route("POST", "/v1.0/me/messages/AAMk%3Dmsg%2F1/move",
                 ScriptedResponse::json(200, json({{"id", "AAMk=moved"}, {"subject", "Invoice"}})));
    const auto r = await(outlook().moveToFolder("AAMk=msg/1", "receipts/2026"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // The answer's id replaces the one passed in, so a caller has to go on with the returned id
    // after a move.
    EXPECT_EQ(r.value->id, "AAMk=moved");
    EXPECT_EQ(r.value->subject, "Invoice");
    const auto moves = requestsTo("POST", "/v1.0/me/messages/AAMk%3Dmsg%2F1/move");
    ASSERT_EQ(moves.size(), 1);
    // Inside the JSON body the folder id stays raw. Only ids placed in a path are escaped.
    EXPECT_EQ(jsonBody(moves[0]).value("destinationId").toString(), "AQMk=2026");
    EXPECT_EQ(moves[0].header("Content-Type"), "application/json");
}

TEST_F(OutlookGraphTest, AFolderIdWithEqualsSignMovesWithoutListing) {
    server.route("POST", "/v1.0/me/messages/m1/move", ScriptedResponse::json(200, json({{"subject", "S"}})));
    // The equals sign marks the target as a folder id, so it is used directly. No folder route is
    // scripted, and the single request below shows that no listing was tried.
    const auto r = await(outlook().moveToFolder("m1", "AAMkADk=="));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.value->id, "m1");  // no new id in the answer: the old one stays
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(jsonBody(server.requests()[0]).value("destinationId").toString(), "AAMkADk==");
}

TEST_F(OutlookGraphTest, AnUnknownPathListsTwentyPathsAndCountsTheRest) {
    QJsonArray many;
    // Builds F1 to F23, three more than the error text will spell out.
    for (int i = 1; i <= 23; ++i) many.append(folder(QString("f%1").arg(i), QString("F%1").arg(i)));
    folders(many);
    const auto r = await(outlook().moveToFolder("m1", "Nowhere"));
    ASSERT_TRUE(r.error);
    QStringList twenty;
    for (int i = 1; i <= 20; ++i) twenty << QString("F%1").arg(i);
    // The first 20 paths are named and the other 23 - 20 = 3 only counted, which keeps the text
    // short for large mailboxes.
    EXPECT_EQ(*r.error, "No folder \"Nowhere\". Available paths: " + twenty.join(", ") +
                            " (+3 more). Call outlook_list_folders for the full list.");
    // A failed lookup has to end the call before anything is moved.
    EXPECT_TRUE(requestsTo("POST", "/v1.0/me/messages/m1/move").isEmpty());
}

TEST_F(OutlookGraphTest, AFailedFolderListingIsReturnedAsItIs) {
    server.route("GET", "/v1.0/me/mailFolders",
                 ScriptedResponse::json(403, R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})"));
    // Has to exist before the call, or the log line would be written with nothing capturing it.
    LogCapture logs;
    const auto r = await(outlook().moveToFolder("m1", "Receipts"));
    // The listing's own error comes through unchanged. Turning it into a "No folder" text would
    // hide that access was denied. The part after the status is built as code, colon, message.
    EXPECT_EQ(*r.error, "Outlook list-folders failed: HTTP 403 \u2014 ErrorAccessDenied: Access is denied.");
    EXPECT_TRUE(logs.containsPart("listFolders failed"));
}

TEST_F(OutlookGraphTest, CategoriesRemoveFirstThenAddKeepingOrder) {
    // The 5 is not a string and is dropped, which leaves Red, Blue, Red to work on.
    server.route("GET", "/v1.0/me/messages/m1",
                 ScriptedResponse::json(200, json({{"categories", QJsonArray{"Red", 5, "Blue", "Red"}}})));
    server.route("PATCH", "/v1.0/me/messages/m1", ScriptedResponse::json(200, json({{"id", "other"}, {"subject", "S"}})));
    const auto r = await(outlook().modifyCategories("m1", {"Green", "Blue"}, {"Red", "Missing"}));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // The PATCH answer says "other", but the result keeps the id the caller asked for.
    EXPECT_EQ(r.value->id, "m1");
    const auto patch = requestsTo("PATCH", "/v1.0/me/messages/m1");
    ASSERT_EQ(patch.size(), 1);
    // Removing Red takes out its first occurrence only, giving Blue, Red. "Missing" matches
    // nothing. Then Green is appended, and Blue is skipped because it is already there.
    EXPECT_EQ(jsonBody(patch[0]).value("categories").toArray(), (QJsonArray{"Blue", "Red", "Green"}));
    // Only the categories are needed to work out the new list, so the read asks for nothing else.
    EXPECT_EQ(QUrlQuery(requestsTo("GET", "/v1.0/me/messages/m1")[0].url).queryItemValue("$select"), "categories");
}

TEST_F(OutlookGraphTest, PermanentDeleteSendsThePreferHeader) {
    // An empty 204 answer must count as success, although there is no JSON to parse.
    server.route("DELETE", "/v1.0/me/messages/m1", ScriptedResponse::text(204, ""));
    const auto r = await(outlook().deleteForever("m1"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Prefer"), "outlook.permanent-delete");
    // The extra header must come on top of the usual ones, not in their place.
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
}

TEST_F(OutlookGraphTest, AFailedMarkAsReadStopsBeforeTheRead) {
    server.route("PATCH", "/v1.0/me/messages/m1", ScriptedResponse::text(500, "mailbox offline"));
    const auto r = await(outlook().readMessage("m1"));
    // This body is not JSON, so its text is used as it is instead of a code and message pair.
    EXPECT_EQ(*r.error, "Outlook API error: HTTP 500 \u2014 mailbox offline");
    // Without this stop the caller would get the message as read while the server still holds it
    // as unread.
    EXPECT_TRUE(requestsTo("GET", "/v1.0/me/messages/m1").isEmpty());
}

TEST_F(OutlookGraphTest, ReadMessageTakesTheWholeBody) {
    server.route("PATCH", "/v1.0/me/messages/m1", ScriptedResponse::json(200, "{}"));
    // The answer disagrees with the call on purpose: another id, isRead still false and a short
    // preview next to the full body.
    server.route("GET", "/v1.0/me/messages/m1",
                 ScriptedResponse::json(200, json({{"id", "x"}, {"isRead", false}, {"bodyPreview", "short"},
                                                   {"body", QJsonObject{{"content", "the whole body"}}}})));
    const auto r = await(outlook().readMessage("m1"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // The requested id wins over "x", preview carries the full body content, and the message
    // counts as read because the PATCH has already succeeded.
    EXPECT_EQ(r.value->id, "m1");
    EXPECT_EQ(r.value->preview, "the whole body");
    EXPECT_FALSE(r.value->unread);
    // Request 0 is the PATCH, so the mark as read goes out before the message is fetched.
    EXPECT_TRUE(jsonBody(server.requests()[0]).value("isRead").toBool());
}

TEST_F(OutlookGraphTest, SendDraftGivesThePlaceholder) {
    // The send answer has no body, so there is no message to map and the backend fills in a
    // placeholder with fixed texts.
    server.route("POST", "/v1.0/me/messages/d1/send", ScriptedResponse::text(202, ""));
    const auto r = await(outlook().sendDraft("d1"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.value->subject, "(sent)");
    EXPECT_EQ(r.value->from, "me");
    EXPECT_TRUE(server.requests()[0].body.isEmpty());
}

TEST_F(OutlookGraphTest, CalendarViewAsksForUtcAndMapsZonelessTimesAsUtc) {
    // The start time has no zone and seven fraction digits, and the end is missing. The second
    // attendee has an empty address and must not appear in the result.
    server.route("GET", "/v1.0/me/calendarview",
                 ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{
                                                       {"id", "e1"},
                                                       {"subject", "Standup"},
                                                       {"start", QJsonObject{{"dateTime", "2026-04-14T09:00:00.0000000"}}},
                                                       {"location", QJsonObject{{"displayName", "Room"}}},
                                                       {"attendees", QJsonArray{QJsonObject{{"emailAddress", QJsonObject{{"address", "a@x.com"}}}},
                                                                                QJsonObject{{"emailAddress", QJsonObject{{"address", ""}}}}}}}}}})));
    const QDateTime from(QDate(2026, 4, 14), QTime(0, 0), Qt::UTC);
    const auto r = await(outlook().listEvents(from, from.addDays(1), 1000));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    ASSERT_EQ(r.value->size(), 1);
    const OutlookEvent &e = r.value->at(0);
    // Compared in UTC so that the test passes in any time zone. The zoneless 09:00 is read as UTC,
    // matching the Prefer header checked below.
    EXPECT_EQ(e.start.toUTC(), QDateTime(QDate(2026, 4, 14), QTime(9, 0), Qt::UTC));
    // The instant is then handed out as local time, which is what a list line should show.
    EXPECT_EQ(e.start.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(e.end, from.addDays(1));  // absent: the range's end
    EXPECT_EQ(e.location, "Room");
    EXPECT_EQ(e.attendees, QStringList{"a@x.com"});
    const RecordedRequest &req = server.requests()[0];
    EXPECT_EQ(req.header("Prefer"), "outlook.timezone=\"UTC\"");
    const QUrlQuery q(req.url);
    EXPECT_EQ(q.queryItemValue("startDateTime"), "2026-04-14T00:00:00.000Z");
    // The limit is passed on unchanged, even one as large as 1000.
    EXPECT_EQ(q.queryItemValue("$top"), "1000");
}

TEST_F(OutlookGraphTest, CreateEventSendsOnlyTheMembersGiven) {
    server.route("POST", "/v1.0/me/events", ScriptedResponse::json(201, json({{"id", "e9"}})));
    const QDateTime start(QDate(2026, 4, 14), QTime(9, 0), Qt::UTC);
    auto &o = outlook();
    const auto bare = await(o.createEvent("Plan", start, start.addSecs(1800), std::nullopt, std::nullopt, {}));
    ASSERT_FALSE(bare.error) << bare.error->toStdString();
    EXPECT_EQ(bare.value->id, "e9");
    const QJsonObject first = jsonBody(server.requests()[0]);
    // Keys for values not given are left out, not sent as null or empty. An empty attendee list
    // counts as not given.
    EXPECT_FALSE(first.contains("attendees"));
    EXPECT_FALSE(first.contains("location"));
    EXPECT_FALSE(first.contains("body"));
    EXPECT_EQ(first.value("start").toObject(), (QJsonObject{{"dateTime", "2026-04-14T09:00:00.000Z"}, {"timeZone", "UTC"}}));
    await(o.createEvent("Plan", start, start.addSecs(1800), "Room", "Notes", {"a@x.com"}));
    // Index 1 is the second call, as both went through the same server.
    const QJsonObject second = jsonBody(server.requests()[1]);
    EXPECT_EQ(second.value("attendees").toArray()[0].toObject().value("type").toString(), "required");
    EXPECT_EQ(second.value("body").toObject().value("contentType").toString(), "Text");
}

TEST_F(OutlookGraphTest, CalendarFailuresCarryTheCalendarPrefix) {
    server.route("PATCH", "/v1.0/me/events/e1",
                 ScriptedResponse::json(404, R"({"error":{"code":"ErrorItemNotFound","message":"Not found."}})"));
    const auto r = await(outlook().updateEvent("e1", "T", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Same layout as the mail errors, but with a prefix of its own, so the text tells which part
    // failed.
    EXPECT_EQ(*r.error, "Outlook Calendar error: HTTP 404 \u2014 ErrorItemNotFound: Not found.");
}

} // namespace

} // namespace outlook_graph_test
