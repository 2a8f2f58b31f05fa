/*
 * Tests the shared Graph request layer: error texts, time parsing, path encoding, paging and
 * downloads. The first three are plain function calls checked against tables or single values.
 * Paging and downloads run through a small probe class against a scripted local server, whose
 * recorded requests show where the token went. The common rule is that the token goes only to the
 * configured scheme, host and port, whether the next address comes from a page link or from a
 * redirect.
 */
#include "features/integrations/services/microsoft/graph_base.h"
#include "features/integrations/services/microsoft/outlook_backend.h"

#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace graph_base_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Being a QString, it lets the plain literals around it be joined with plus in the expected texts.
const QString kDash = QStringLiteral(" \u2014 ");

// The token is captured in the closure, not in the coroutine's own frame, so the returned source
// has to stay alive until a task it started has finished.
GraphTokenSource fixedToken(std::optional<QString> token) {
    return [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
}

// The request base with its download exposed.
class ProbeGraph final : public MsGraphBase {
public:
    ProbeGraph(GraphTokenSource tokens, GraphSettings settings) : MsGraphBase(std::move(tokens), std::move(settings), log()) {}
    // Passes its own literal token instead of asking the token source, so the Bearer value seen in
    // the download tests comes from here.
    QCoro::Task<QByteArray> fetch(QString path) { return download(std::move(path), QStringLiteral("tok")); }
    QString address(const QString &path) const { return url(path); }
    // Static because the constructor calls it while initializing the base class, before the probe
    // itself is set up. The logger is created on the first call and shared by all probes.
    static const AppLogger &log() {
        static const AppLogger logger("GraphProbe");
        return logger;
    }
};

class GraphBaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    GraphSettings settings() const {
        GraphSettings s;
        s.baseUrl = QUrl(server.baseUrl().toString() + QStringLiteral("/v1.0"));
        return s;
    }
    // Builds one page of a listing. Without a next link the key is left out entirely, which is
    // what ends paging.
    QByteArray page(const QJsonArray &values, const std::optional<QString> &next = std::nullopt) const {
        QJsonObject o{{QStringLiteral("value"), values}};
        if (next) o.insert(QStringLiteral("@odata.nextLink"), *next);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    // Makes an absolute link on the configured host, the form that paging accepts.
    QString here(const QString &path) const { return server.baseUrl().toString() + path; }

    ScriptedHttpServer server;
};

TEST(GraphErrorText, ReadsGraphErrorObjectsTextBodiesAndFailuresWithoutAnswer) {
    struct Row {
        HttpError error;
        QString expected;
    };
    // The arguments are kind, message, status and body. A body with an error object gives code and
    // message: a missing code becomes UnknownError, a missing message leaves nothing after the
    // colon. Plain text is used as it is. An empty body, or JSON without an error object, falls
    // back to the exception's message, and if that is empty too, to "no body". Failures that never
    // got a status print null in its place.
    const QList<Row> rows{
        {HttpError(HttpError::Kind::status, "HTTP status 404", 404,
                   R"({"error":{"code":"ErrorItemNotFound","message":"The item was not found."}})"),
         "HTTP 404" + kDash + "ErrorItemNotFound: The item was not found."},
        {HttpError(HttpError::Kind::status, "HTTP status 404", 404, R"({"error":{"message":"gone"}})"),
         "HTTP 404" + kDash + "UnknownError: gone"},
        {HttpError(HttpError::Kind::status, "HTTP status 409", 409, R"({"error":{"code":"Conflict"}})"),
         "HTTP 409" + kDash + "Conflict: "},
        {HttpError(HttpError::Kind::status, "HTTP status 500", 500, "upstream exploded"),
         "HTTP 500" + kDash + "upstream exploded"},
        {HttpError(HttpError::Kind::status, "HTTP status 500", 500, ""), "HTTP 500" + kDash + "HTTP status 500"},
        {HttpError(HttpError::Kind::status, "HTTP status 502", 502, R"({"detail":"x"})"),
         "HTTP 502" + kDash + "HTTP status 502"},
        {HttpError(HttpError::Kind::status, "", 503, ""), "HTTP 503" + kDash + "no body"},
        {HttpError(HttpError::Kind::connection, "Connection refused"), "HTTP null" + kDash + "Connection refused"},
        {HttpError(HttpError::Kind::receiveTimeout, "No answer within 120 s"),
         "HTTP null" + kDash + "No answer within 120 s"},
    };
    for (const auto &row : rows) EXPECT_EQ(extractGraphError(row.error), row.expected) << row.expected.toStdString();
    // Errors that are not HTTP errors give their bare message, without the HTTP prefix.
    EXPECT_EQ(extractGraphError(GraphDataError("Team without id")), "Team without id");
    EXPECT_EQ(extractGraphError(std::make_exception_ptr(std::runtime_error("state"))), "state");
}

TEST(GraphTimestamps, UtcWithoutZoneOffsetsAndLongFractions) {
    const QDateTime nineUtc(QDate(2026, 4, 14), QTime(9, 0), Qt::UTC);
    struct Row {
        QString text;
        std::optional<QDateTime> expected;
    };
    // A text without a zone is read as UTC. Offsets are taken off, with or without a colon: 11:00
    // at +02:00 and 04:30 at -04:30 are both 09:00 UTC. Fractions are cut to milliseconds, so
    // .1234567 gives 123 and .5 gives 500. An empty text or an impossible date gives no value
    // instead of an invalid one.
    const QList<Row> rows{
        {"2026-04-14T09:00:00Z", nineUtc},
        {"2026-04-14T09:00:00", nineUtc},
        {"2026-04-14T11:00:00+02:00", nineUtc},
        {"2026-04-14T11:00:00+0200", nineUtc},
        {"2026-04-14T04:30:00-04:30", nineUtc},
        {"2026-04-14T09:00:00.0000000", nineUtc},
        {"2026-04-14T09:00:00.1234567", nineUtc.addMSecs(123)},
        {"2026-04-14T09:00:00.5Z", nineUtc.addMSecs(500)},
        {"", std::nullopt},
        {"not a date", std::nullopt},
        {"2026-13-40T09:00:00Z", std::nullopt},
    };
    for (const auto &row : rows) {
        const auto parsed = parseGraphUtc(row.text);
        // Fatal, so that a parsed value always has an expected one to be compared with below.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << row.text.toStdString();
        if (!parsed) continue;
        // Compares instants, not clock readings, because the parsed value is in the local zone of
        // the machine running the test.
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), row.expected->toMSecsSinceEpoch()) << row.text.toStdString();
        EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime) << row.text.toStdString();
    }
    // Starts from local time to show the conversion back to UTC; the 42 ms are padded to three
    // digits.
    EXPECT_EQ(graphUtcText(nineUtc.addMSecs(42).toLocalTime()), "2026-04-14T09:00:00.042Z");
    EXPECT_EQ(graphDateTimeZone(nineUtc).value("timeZone").toString(), "UTC");
}

TEST(GraphPaths, CallerIdsStayOneSegment) {
    // With its slashes encoded, the two dots stay plain characters inside one segment and cannot
    // climb to another path.
    EXPECT_EQ(graphSegment("AAMk/../x=="), "AAMk%2F..%2Fx%3D%3D");
    // Left bare, the question mark would start the query and the hash a fragment, cutting the id
    // short.
    EXPECT_EQ(graphSegment("a?b#c"), "a%3Fb%23c");
}

TEST_F(GraphBaseTest, PagingFollowsAbsoluteNextLinksOnTheGraphHost) {
    server.route("GET", "/v1.0/me/items", ScriptedResponse::json(200, page({QJsonObject{{"id", "1"}}},
                                                                              here("/v1.0/me/items/p2?$skiptoken=a"))));
    // The 7 is not an object and is dropped, so the two pages give two items. This page has no
    // next link, so paging ends here.
    server.route("GET", "/v1.0/me/items/p2", ScriptedResponse::json(200, page({QJsonObject{{"id", "2"}}, 7})));
    ProbeGraph graph(fixedToken("tok"), settings());
    const auto items = await(graph.paginate(graph.address("/me/items?$top=100"), "tok"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].value("id").toString(), "2");
    ASSERT_EQ(server.requests().size(), 2);
    // The link is followed as received, with its query intact.
    EXPECT_EQ(server.requests()[1].target, "/v1.0/me/items/p2?$skiptoken=a");
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer tok");
}

TEST_F(GraphBaseTest, PagingStopsAfterTheHundredthPage) {
    int served = 0;
    // Each page links to a further one, so only the page limit can end the loop. With one item per
    // page, the item count equals the number of pages read.
    server.route("GET", "/v1.0/me/endless", [&](const RecordedRequest &) {
        ++served;
        return ScriptedResponse::json(200, page({QJsonObject{{"n", served}}}, here("/v1.0/me/endless?page=x")));
    });
    ProbeGraph graph(fixedToken("tok"), settings());
    const auto items = await(graph.paginate(graph.address("/me/endless"), "tok"));
    EXPECT_EQ(items.size(), MsGraphBase::kMaxPages);
    EXPECT_EQ(served, 100);
}

TEST_F(GraphBaseTest, PagingRefusesLinksToAnotherHostSchemeOrPort) {
    // The same loopback server under other names: any request reaching it
    // would carry the token away from the configured Graph address.
    const QString port = QString::number(server.port());
    // In order, these differ from the configured address in host name, scheme and port; the fourth
    // is relative and names no host, and the last is no web address at all.
    const QStringList foreign{"http://localhost:" + port + "/v1.0/me/next", "https://127.0.0.1:" + port + "/v1.0/me/next",
                              "http://127.0.0.1:1/v1.0/me/next", "/v1.0/me/next", "javascript:alert(1)"};
    for (const QString &link : foreign) {
        server.route("GET", "/v1.0/me/start", ScriptedResponse::json(200, page({QJsonObject{{"id", "a"}}}, link)));
        LogCapture logs;
        ProbeGraph graph(fixedToken("tok"), settings());
        // The server keeps its requests across the loop, so each link is judged by the increase.
        // One new request means only the start page was fetched.
        const qsizetype before = server.requests().size();
        const auto items = await(graph.paginate(graph.address("/me/start"), "tok"));
        // A refused link ends paging without an error, and the items already read are returned.
        EXPECT_EQ(items.size(), 1) << link.toStdString();
        EXPECT_EQ(server.requests().size(), before + 1) << link.toStdString();
        EXPECT_TRUE(logs.containsPart("Stopped paging")) << link.toStdString();
    }
}

TEST_F(GraphBaseTest, DownloadRedirectedToAnotherHostCarriesNoToken) {
    const QString port = QString::number(server.port());
    server.route("GET", "/v1.0/me/drive/items/f1/content", [&](const RecordedRequest &) {
        ScriptedResponse r;
        r.status = 302;
        r.headers = {{"Location", ("http://localhost:" + port + "/blob/f1?sig=abc").toUtf8()}};
        return r;
    });
    server.route("GET", "/blob/f1", ScriptedResponse::text(200, "file text"));
    ProbeGraph graph(fixedToken("tok"), settings());
    EXPECT_EQ(await(graph.fetch("/me/drive/items/f1/content")), "file text");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(server.requests()[1].target, "/blob/f1?sig=abc");
    EXPECT_FALSE(server.requests()[1].header("Authorization").size() > 0);
}

TEST_F(GraphBaseTest, DownloadRedirectedWithinGraphKeepsTheToken) {
    server.route("GET", "/v1.0/me/a", [&](const RecordedRequest &) {
        ScriptedResponse r;
        r.status = 307;
        // A relative target is resolved against the Graph address and so stays on the same host.
        // Paging, in contrast, refuses a relative link.
        r.headers = {{"Location", "/v1.0/me/b"}};
        return r;
    });
    server.route("GET", "/v1.0/me/b", ScriptedResponse::text(200, "b"));
    ProbeGraph graph(fixedToken("tok"), settings());
    EXPECT_EQ(await(graph.fetch("/me/a")), "b");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer tok");
}

TEST_F(GraphBaseTest, AStalledAnswerEndsInTheUsualErrorText) {
    ScriptedResponse stall;
    stall.stall = true;
    server.route("GET", "/v1.0/me/mailFolders/inbox/messages", stall);
    GraphSettings s = settings();
    // Shortened so that the test ends quickly; the scripted answer stalls and the receive limit
    // has to end the wait.
    s.receiveTimeout = std::chrono::milliseconds(200);
    RealOutlookBackend outlook(fixedToken("tok"), s);
    const auto r = await(outlook.listMessages(5, false));
    ASSERT_TRUE(r.error);
    // No status ever arrived, hence null. Only the start is compared because the text goes on
    // after these words.
    EXPECT_TRUE(r.error->startsWith("Outlook API error: HTTP null" + kDash + "No answer within")) << r.error->toStdString();
}

TEST(GraphSettingsDefaults, PublicServiceOverHttpsWithTimeLimits) {
    // Uses the untouched defaults, while the fixture above replaces the base address with a local
    // one.
    const GraphSettings s;
    EXPECT_EQ(s.baseUrl.scheme(), "https");
    EXPECT_EQ(s.baseUrl.path(), "/v1.0");
    EXPECT_GT(s.connectTimeout.count(), 0);
    EXPECT_GT(s.receiveTimeout.count(), 0);
}

} // namespace

} // namespace graph_base_test
