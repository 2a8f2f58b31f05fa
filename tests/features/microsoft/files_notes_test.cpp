/*
 * Tests OneDrive and OneNote access at three levels: the Graph backends against a scripted local
 * HTTP server, the demo backends with their built-in content, and the agent tools on top. The
 * Graph tests register routes first, run one backend call, then read the recorded requests in
 * order to see which addresses and headers were sent. The tool tests put demo backends, or none,
 * into a container and compare the exact text a tool returns.
 */
#include "features/integrations/services/microsoft/onedrive_onenote_backend.h"
#include "features/integrations/services/tools/microsoft/files_notes_tools.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"

#include "support/async.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace files_notes_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The lambda captures nothing, so its coroutine does not depend on the closure staying alive.
GraphTokenSource token() {
    return []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); };
}

class FilesNotesGraphTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Call this after the server is listening, since the base address includes its port. The added
    // /v1.0 is why all Graph routes below start with it.
    GraphSettings settings() const {
        GraphSettings s;
        s.baseUrl = QUrl(server.baseUrl().toString() + QStringLiteral("/v1.0"));
        return s;
    }
    ScriptedHttpServer server;
};

TEST_F(FilesNotesGraphTest, FileContentBehindARedirectIsFetchedWithoutTheToken) {
    const QString port = QString::number(server.port());
    // The id f=1 has to arrive as one encoded path segment, f%3D1; a request with the bare equals
    // sign would not match the routes as written.
    server.route("GET", "/v1.0/me/drive/items/f%3D1",
                 ScriptedResponse::json(200, json({{"name", "notes.txt"}, {"size", 5}, {"file", QJsonObject{{"mimeType", "text/plain"}}}})));
    server.route("GET", "/v1.0/me/drive/items/f%3D1/content", [&](const RecordedRequest &) {
        ScriptedResponse r;
        r.status = 302;
        // Same server and port, but under the name localhost instead of the configured host. That
        // difference in name alone makes the target foreign, so the token must be left out.
        r.headers = {{"Location", ("http://localhost:" + port + "/storage/f1?sig=xyz").toUtf8()}};
        return r;
    });
    server.route("GET", "/storage/f1", ScriptedResponse::text(200, "hello"));
    RealOneDriveBackend drive(token(), settings());
    const auto r = await(drive.readFile("f=1"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.value->content, "hello");
    EXPECT_EQ(r.value->name, "notes.txt");
    // Metadata, content and redirect target, in that order. The assertion is fatal because the
    // lines below index into the list.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer tok");
    EXPECT_TRUE(server.requests()[2].header("Authorization").isEmpty());
}

TEST_F(FilesNotesGraphTest, VideoFilesAreRefusedAfterTheMetadata) {
    server.route("GET", "/v1.0/me/drive/items/v1",
                 ScriptedResponse::json(200, json({{"name", "clip.mp4"}, {"file", QJsonObject{{"mimeType", "video/mp4"}}}})));
    RealOneDriveBackend drive(token(), settings());
    EXPECT_EQ(*await(drive.readFile("v1")).error, "Binary file \"clip.mp4\" cannot be read as text.");
    // The single request is the metadata one: the type video/mp4 is enough to refuse the file, so
    // its content is never asked for.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(FilesNotesGraphTest, ListingSearchesOnlyWithAQuery) {
    server.route("GET", "/v1.0/me/drive/root/children",
                 ScriptedResponse::json(200, json({{"value", QJsonArray{QJsonObject{{"id", "d"}, {"name", "Folder"}}}}})));
    // The query stands inside a quoted literal, so its apostrophe is doubled and its space
    // encoded: it's here becomes it''s%20here.
    server.route("GET", "/v1.0/me/drive/root/search(q='it''s%20here')", ScriptedResponse::json(200, json({{"value", QJsonArray{}}})));
    RealOneDriveBackend drive(token(), settings());
    // An empty query counts as no query and lists the root folder instead of searching.
    const auto root = await(drive.listFiles(5, QString()));
    ASSERT_FALSE(root.error) << root.error->toStdString();
    // The folder entry has no file object and so no type, which yields the general binary type.
    EXPECT_EQ(root.value->at(0).mimeType, "application/octet-stream");
    const auto found = await(drive.listFiles(5, QStringLiteral("it's here")));
    ASSERT_FALSE(found.error) << found.error->toStdString();
    EXPECT_EQ(QUrlQuery(server.requests()[1].url).queryItemValue("top"), "5");
}

TEST_F(FilesNotesGraphTest, NoteSearchFiltersTitlesAndAppendWrapsAParagraph) {
    server.route("GET", "/v1.0/me/onenote/pages", ScriptedResponse::json(200, json({{"value", QJsonArray{}}})));
    server.route("PATCH", "/v1.0/me/onenote/pages/p1/content", ScriptedResponse::text(204, ""));
    RealOneNoteBackend notes(token(), settings());
    await(notes.search(QString()));
    await(notes.search("Bob's"));
    EXPECT_FALSE(QUrlQuery(server.requests()[0].url).hasQueryItem("$filter"));
    EXPECT_EQ(QUrlQuery(server.requests()[1].url).queryItemValue("$filter", QUrl::FullyDecoded), "contains(title,'Bob''s')");
    // The outer spaces are there to show that this backend sends the content as given; the demo
    // backend trims it.
    const auto r = await(notes.appendContent(" <b>x</b> ", "p1"));
    // The 204 answer has no body to take a title from, so the result carries this fixed text.
    EXPECT_EQ(r.value->title, "(updated)");
    const QJsonArray body = QJsonDocument::fromJson(server.requests()[2].body).array();
    EXPECT_EQ(body[0].toObject().value("content").toString(), "<p> <b>x</b> </p>");
    EXPECT_EQ(body[0].toObject().value("action").toString(), "append");
}

TEST(OneDriveDemo, OrderFilterAndSizes) {
    ManualClock clock;
    MockOneDriveBackend demo(clock);
    const auto all = *await(demo.listFiles(25, std::nullopt)).value;
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].id, "od_deck");
    EXPECT_EQ(all[3].id, "od_photo");
    EXPECT_EQ(await(demo.listFiles(25, QStringLiteral("REPORT"))).value->at(0).name, "Q4 Report.docx");
    EXPECT_EQ(all[1].toListLine(), "[od_report] Q4 Report.docx (240.0 KB)");
    EXPECT_EQ(*await(demo.readFile("od_photo")).error, "Binary file \"team_photo.jpg\" cannot be read as text.");
    // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1023.999 rounds to 1024.0. 3145728 is three times 1048576,
    // hence 3.0 MB.
    for (const auto &[size, text] : QList<QPair<qint64, QString>>{{1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {3145728, "3.0 MB"}})
    {
        const OneDriveFile file{"x", "n", "t", size, {}, {}};
        EXPECT_EQ(file.toListLine(), "[x] n (" + text + ")");
    }
}

TEST(OneNoteDemo, SearchReadAppend) {
    ManualClock clock;
    MockOneNoteBackend demo(clock);
    // The word is not in the title found, so the demo search looks at page text as well, unlike
    // the title filter sent to Graph.
    const auto dentist = *await(demo.search("dentist")).value;
    ASSERT_EQ(dentist.size(), 1);
    EXPECT_EQ(dentist[0].title, "Personal Notes");
    EXPECT_EQ(await(demo.search("MEETING")).value->size(), 1);
    // Blank content is reported even with this page id, so the content check comes before the page
    // lookup.
    EXPECT_EQ(*await(demo.appendContent("  ", "nope")).error, "Content required.");
    const auto appended = await(demo.appendContent(" call mum ", "on_personal"));
    EXPECT_TRUE(appended.value->content.endsWith("\ncall mum"));
    EXPECT_EQ(appended.value->lastModifiedDateTime, clock.now());
}

class FilesNotesToolsTest : public ::testing::Test {
protected:
    // Builds a fresh container on each call, so a test can switch from missing to present
    // backends. A null backend is how the tools see a service that is not connected.
    void use(bool withBackends) {
        container = std::make_unique<Container>();
        container->overrideWith(onedriveBackendProvider, [this, withBackends](Ref &) -> std::unique_ptr<OneDriveBackend> {
            if (!withBackends) return nullptr;
            return std::make_unique<MockOneDriveBackend>(clock);
        });
        container->overrideWith(onenoteBackendProvider, [this, withBackends](Ref &) -> std::unique_ptr<OneNoteBackend> {
            if (!withBackends) return nullptr;
            return std::make_unique<MockOneNoteBackend>(clock);
        });
    }
    ToolResult run(ToolExecutor &tool, OrderedJson input) {
        return await(tool.execute(ToolInvocation{Agent{}, std::move(input), ServiceReader(container.get())}));
    }
    // Declared before the container and therefore destroyed after it, so the clock outlives the
    // demo backends built with it.
    ManualClock clock;
    std::unique_ptr<Container> container;
};

TEST_F(FilesNotesToolsTest, LookupComesBeforeArgumentsAndTextsMatch) {
    use(false);
    OneDriveListFilesTool files;
    // The limit has the wrong type, yet the answer is about the connection: the backend is looked
    // up before the arguments are read.
    EXPECT_EQ(run(files, {{"limit", "many"}}).text, "OneDrive not connected.");
    OneNoteSearchTool search;
    EXPECT_EQ(run(search, OrderedJson::object()).text, "OneNote not connected.");
    OneNoteAppendTool append;
    // Appending works the other way round: the missing page_id is reported although no backend is
    // there.
    EXPECT_EQ(run(append, OrderedJson::object()).text, "Missing \"page_id\".");

    use(true);
    // With a backend present the limit is read, and a fraction is thrown as an error rather than
    // rounded or returned as text.
    EXPECT_THROW(run(files, {{"limit", 2.5}}), mstools::ArgumentTypeError);
    EXPECT_EQ(run(files, {{"limit", 1}}).text, "1 files:\n[od_deck] Launch Deck.pptx (3.0 MB)");
    OneDriveReadFileTool read;
    EXPECT_EQ(run(read, {{"id", "od_budget"}}).text,
              "File: Budget FY26.xlsx\nType: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\n\n"
              "Q1: $45k | Q2: $52k | Q3: $48k | Q4: $61k");
    EXPECT_EQ(run(search, {{"query", "dentist"}}).text, "1 pages:\n[on_personal] Personal Notes (modified " +
                                                            isoText(QDateTime(QDate(2026, 4, 10), QTime(0, 0))) + ")");
    EXPECT_EQ(run(append, {{"page_id", "on_ideas"}, {"content", "   "}}).text, "Content required.");
    EXPECT_EQ(run(append, {{"page_id", "on_ideas"}, {"content", "Dark mode"}}).text, "Appended to \"Product Ideas\".");
}

} // namespace

} // namespace files_notes_test
