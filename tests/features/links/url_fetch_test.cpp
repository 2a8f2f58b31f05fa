/*
 * Follows a link from text to attachment: finding an address, deciding whether to offer it,
 * fetching the page, extracting its title and text, and building the file that is attached. The
 * fetch tests serve pages from a local HTTP server. A fetch that yields nothing is just an empty
 * optional, so these tests read the log to learn which rule stopped it. The extraction, address
 * and offer tests call their functions directly, without a network.
 */
#include "features/chat/services/url_fetch_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <gtest/gtest.h>

namespace url_fetch_test {

using namespace corvanell;
using corvanell::test::ScriptedHttpServer;
using corvanell::test::ScriptedResponse;

namespace {

// A page whose body text (after whitespace is normalised) is exactly `text`.
QByteArray page(const QString &title, const QString &text) {
    // The text goes in unescaped, so it must not contain markup. The title is not part of the body
    // text, which lets tests set the extracted length exactly.
    return "<!doctype html><html><head><title>" + title.toUtf8() + "</title></head><body><p>" + text.toUtf8() +
           "</p></body></html>";
}

ScriptedResponse html(const QByteArray &body, const QByteArray &type = "text/html; charset=utf-8") {
    return ScriptedResponse::text(200, body, type);
}

// The body is long enough to pass the minimum length on its own. A fetch that read this page
// instead of following or refusing the redirect would therefore return a result and be noticed.
ScriptedResponse redirectTo(const QByteArray &location) {
    ScriptedResponse r;
    r.status = 302;
    r.headers = {{"Location", location}, {"Content-Type", "text/html"}};
    r.body = "<html><body><p>This redirect page has plenty of words of its own, more than fifty.</p></body></html>";
    return r;
}

class UrlFetchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    QString at(const char *path) const { return server.baseUrl().toString() + QString::fromLatin1(path); }
    QString host() const { return server.baseUrl().host(); }
    // Runs the asynchronous fetch to its end, so a test can look at the server's requests and the
    // log right after.
    std::optional<UrlFetchResult> fetch(const QString &url) { return test::await(service.fetch(url)); }

    ScriptedHttpServer server;
    // This address ends up in the User-Agent header, as the first test checks.
    UrlFetchService service{QStringLiteral("https://example.test/about")};
};

TEST_F(UrlFetchTest, ReadsTitleAndTextAndSendsItsHeaders) {
    server.route("GET", "/article", html(page("  The   Title ", "Readable text that is long enough to keep, about fifty chars.")));
    const auto result = fetch(at("/article"));
    ASSERT_TRUE(result);
    // Runs of spaces inside the title shrink to one and the ends are trimmed. The address is
    // returned as it was asked for.
    EXPECT_EQ(result->url, at("/article"));
    EXPECT_EQ(result->title, QStringLiteral("The Title"));
    EXPECT_EQ(result->text, QStringLiteral("Readable text that is long enough to keep, about fifty chars."));
    // Nothing was cut, so the remembered length equals the length of the text.
    EXPECT_EQ(result->originalLength, result->text.size());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("User-Agent"),
              "Mozilla/5.0 (compatible; Corvanell AI/1.0; +https://example.test/about)");
    EXPECT_EQ(server.requests()[0].header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
}

TEST_F(UrlFetchTest, FiftyCharactersAreEnoughFortyNineAreNot) {
    const QString fifty(50, QLatin1Char('a'));
    server.route("GET", "/fifty", html(page("t", fifty)));
    // One character below the limit: the limit itself, 50, is still accepted.
    server.route("GET", "/forty-nine", html(page("t", fifty.left(49))));
    test::LogCapture log;
    const auto enough = fetch(at("/fifty"));
    ASSERT_TRUE(enough);
    EXPECT_EQ(enough->text.size(), 50);
    EXPECT_FALSE(fetch(at("/forty-nine")));
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [UrlFetchService] URL fetch extracted only 49 chars for ") +
                             host() + QStringLiteral(" — skipping as low-value")));
}

TEST_F(UrlFetchTest, LongTextIsCutAndRemembersItsLength) {
    server.route("GET", "/long", html(page("Long", QString(120'000, QLatin1Char('x')))));
    const auto result = fetch(at("/long"));
    ASSERT_TRUE(result);
    // The text is capped at 50,000 characters while originalLength keeps the full 120,000, which
    // the attachment needs for its closing note.
    EXPECT_EQ(result->text.size(), 50'000);
    EXPECT_EQ(result->originalLength, 120'000);
    const LinkAttachment file = linkAttachment(*result);
    EXPECT_EQ(file.fileName, QStringLiteral("Long.txt"));
    EXPECT_TRUE(file.text.startsWith(QStringLiteral("Source: ") + at("/long") + QStringLiteral("\nTitle: Long\n\nxxx")));
    EXPECT_TRUE(file.text.endsWith(QStringLiteral("x\n\n[...truncated from 120000 chars...]\n")));
}

TEST_F(UrlFetchTest, ReadsOnlyTheFirstMebibyte) {
    // Text past the first MiB never reaches the result.
    QByteArray body = "<html><body><p>";
    // The filler alone is as long as the limit, so together with the 15 bytes of opening tags the
    // limit falls inside the a's and MARKER lies wholly beyond it.
    body += QByteArray(UrlFetchService::kMaxBodyBytes, 'a');
    body += "MARKER</p></body></html>";
    server.route("GET", "/huge", html(body));
    const auto result = fetch(at("/huge"));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->text.contains(QStringLiteral("MARKER")));
    // The limit counts raw bytes, tags included, so 15 of them do not become text. As the text is
    // cut to 50,000 characters anyway, it is this length that shows where reading stopped. The
    // closing tags are never read, and the text is still extracted.
    EXPECT_EQ(result->originalLength, UrlFetchService::kMaxBodyBytes - QByteArray("<html><body><p>").size());
}

TEST_F(UrlFetchTest, NotFoundAndNonHtmlGiveNothing) {
    // With 80 characters the page would be long enough to keep, so its status or type must be what
    // rules it out, not its length. The same goes for the JSON reply below.
    const QByteArray body = page("t", QString(80, QLatin1Char('b')));
    server.route("GET", "/missing", ScriptedResponse::text(404, body, "text/html"));
    server.route("GET", "/json", html("{\"text\": \"" + QByteArray(80, 'c') + "\"}", "application/json"));
    // No content type is set on this one, and a page without a type is not assumed to be HTML.
    ScriptedResponse untyped;
    untyped.body = body;
    server.route("GET", "/untyped", untyped);
    test::LogCapture log;
    EXPECT_FALSE(fetch(at("/missing")));
    EXPECT_FALSE(fetch(at("/json")));
    EXPECT_FALSE(fetch(at("/untyped")));
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [UrlFetchService] URL fetch returned 404 for ") + host() +
                             QStringLiteral("; skipping")));
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [UrlFetchService] URL fetch got non-HTML content-type "
                                            "\"application/json\" for ") +
                             host() + QStringLiteral("; skipping")));
}

TEST_F(UrlFetchTest, FollowsAWebRedirect) {
    server.route("GET", "/old", redirectTo("/new"));
    server.route("GET", "/new", html(page("New home", "The page moved here and still says more than fifty characters.")));
    const auto result = fetch(at("/old"));
    ASSERT_TRUE(result);
    // The result keeps the address that was asked for, while title and text come from the page the
    // redirect led to.
    EXPECT_EQ(result->url, at("/old"));
    EXPECT_EQ(result->title, QStringLiteral("New home"));
}

TEST_F(UrlFetchTest, RefusesARedirectToALocalFile) {
    server.route("GET", "/sneaky", redirectTo("file:///etc/hostname"));
    test::LogCapture log;
    EXPECT_FALSE(fetch(at("/sneaky")));
    // The message gives only the scheme of the refused target, "file", and not its path.
    EXPECT_TRUE(log.containsPart(QStringLiteral("[WARN] [UrlFetchService] URL fetch failed for ") + host() +
                                 QStringLiteral(": redirect to a non-web address refused (file)")));
}

// A pasted address may carry a secret in its path or query; whatever the
// fetch ends in, the log names only the host.
TEST_F(UrlFetchTest, TheLogNeverShowsAnAddressesPathOrQuery) {
    // Four ways to end without a result: an error status, a type other than HTML, too little text
    // and a refused redirect. Routes are registered without the query and still match the requests
    // that carry one.
    server.route("GET", "/s3cr3t-path/missing", ScriptedResponse::text(404, "gone", "text/html"));
    server.route("GET", "/s3cr3t-path/json", html("{}", "application/json"));
    server.route("GET", "/s3cr3t-path/short", html(page("t", "short")));
    server.route("GET", "/s3cr3t-path/away", redirectTo("file:///etc/hostname"));
    test::LogCapture log;
    for (const char *path : {"/s3cr3t-path/missing?token=t0k3n", "/s3cr3t-path/json?token=t0k3n",
                             "/s3cr3t-path/short?token=t0k3n", "/s3cr3t-path/away?token=t0k3n"})
        EXPECT_FALSE(fetch(at(path))) << path;
    // Shows that something was logged, since the two checks below would also hold for an empty
    // log.
    EXPECT_TRUE(log.containsPart(host()));
    EXPECT_FALSE(log.containsPart(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(log.containsPart(QStringLiteral("t0k3n")));
}

TEST_F(UrlFetchTest, GivesUpAfterFiveRedirects) {
    // The chain runs from r1 to r7 in six steps, so starting at r2 leaves exactly the five that
    // are allowed.
    server.route("GET", "/r1", redirectTo("/r2"));
    server.route("GET", "/r2", redirectTo("/r3"));
    server.route("GET", "/r3", redirectTo("/r4"));
    server.route("GET", "/r4", redirectTo("/r5"));
    server.route("GET", "/r5", redirectTo("/r6"));
    server.route("GET", "/r6", redirectTo("/r7"));
    // Sixty characters, so the last page is long enough and only the number of redirects decides.
    server.route("GET", "/r7", html(page("End", QString(60, QLatin1Char('e')))));
    EXPECT_TRUE(fetch(at("/r2")));   // five redirects
    EXPECT_FALSE(fetch(at("/r1")));  // six
}

TEST_F(UrlFetchTest, OtherSchemesAreNeverRequested) {
    // An address without a scheme is not completed to http, and an empty one is refused in the
    // same way.
    for (const QString &url : {QStringLiteral("ftp://127.0.0.1/file"), QStringLiteral("example.com/page"),
                              QStringLiteral("file:///etc/hostname"), QStringLiteral("")}) {
        EXPECT_FALSE(fetch(url)) << url.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(HtmlExtract, DropsPageFurnitureAndKeepsOtherScripts) {
    // The title element is empty, so the heading has to serve as title; it stays in the text as
    // well. Class names are matched whole: "ad" is dropped but "advert" is kept, and
    // "cookie-banner" is found among several classes. Some blocks go by element, others by role.
    const QByteArray doc = R"(<html><head><title></title><style>body{}</style></head><body>
        <header>HEAD</header><nav>NAV</nav><script>var s = "SCRIPT";</script><noscript>NOSCRIPT</noscript>
        <h1> Main   heading </h1><div class="x cookie-banner">COOKIE</div><div class="ad">ADVERT</div>
        <div class="advert">kept</div><div role="banner">BANNER</div><div role="navigation">ROLENAV</div>
        <p>Crème brûlée — 東京 — Ελληνικά</p><aside>ASIDE</aside><svg><text>SVG</text></svg>
        <iframe>IFRAME</iframe><div role="contentinfo">INFO</div><footer>FOOT</footer></body></html>)";
    const HtmlExtract extract = extractHtml(doc);
    EXPECT_EQ(extract.title, QStringLiteral("Main heading"));
    // The blocks left over are joined with single spaces, and accented, Japanese and Greek text
    // comes through unchanged although the document declares no charset.
    EXPECT_EQ(extract.text, QStringLiteral("Main heading kept Crème brûlée — 東京 — Ελληνικά"));
}

TEST(HtmlExtract, NoTitleNorHeadingMeansNoTitle) {
    const HtmlExtract extract = extractHtml("<html><body><p>Just text.</p></body></html>");
    EXPECT_FALSE(extract.title);
    // The length 10 matches "Just text.", so no truncation note is added. Without a title the file
    // is named after the host and the "Title:" line is left out.
    UrlFetchResult result{QStringLiteral("https://docs.example.org/a/b?c"), std::nullopt, QStringLiteral("Just text."), 10};
    EXPECT_EQ(linkAttachment(result).fileName, QStringLiteral("docs.example.org.txt"));
    EXPECT_EQ(linkAttachment(result).text,
              QStringLiteral("Source: https://docs.example.org/a/b?c\n\nJust text.\n"));
}

TEST(FindFirstUrl, TrimsTrailingPunctuationAndStopsAtQuotes) {
    const struct {
        const char *text;
        std::optional<QString> url;
    } cases[] = {
        {"see https://a.example/x.", QStringLiteral("https://a.example/x")},
        {"(at http://b.example/y)", QStringLiteral("http://b.example/y")},
        {"link \"https://c.example/z\" here", QStringLiteral("https://c.example/z")},
        {"HTTPS://D.example/Q?!;", QStringLiteral("HTTPS://D.example/Q")},
        {"two: https://first.example and https://second.example", QStringLiteral("https://first.example")},
        {"ftp://files.example and www.example.com", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(findFirstUrl(QString::fromUtf8(c.text)), c.url) << c.text;
}

TEST(LinkOfferRule, OnlyPastesOfferAndEachAddressOnce) {
    LinkOffer offer;
    const QString url = QStringLiteral("https://a.example/page");
    QString typed;
    for (QChar c : url) {
        typed += c;
        EXPECT_FALSE(offer.onTextChanged(typed));  // typing never offers
    }
    // A second object is needed because the first has already seen the whole address as its
    // current text.
    LinkOffer pasting;
    EXPECT_EQ(pasting.onTextChanged(QStringLiteral("read ") + url), url);
    // Emptying the field does not clear the memory of offered addresses, which the next line
    // relies on.
    EXPECT_FALSE(pasting.onTextChanged(QString()));
    EXPECT_FALSE(pasting.onTextChanged(QStringLiteral("again ") + url));  // offered once only
    // This is a jump in length too, but the first address in the text is the one already offered,
    // and the second is not tried in its place.
    EXPECT_EQ(pasting.onTextChanged(QStringLiteral("again ") + url + QStringLiteral(" https://b.example/")), std::nullopt);
    // The text goes from 47 characters to 23, so this is no paste. The new address is not marked
    // as offered either, which is why the next edit, growing by 15, can still offer it.
    EXPECT_EQ(pasting.onTextChanged(QStringLiteral("https://b.example/other")), std::nullopt);  // shrank
    // Declined or not, an edit into a new address offers that one, once.
    EXPECT_EQ(pasting.onTextChanged(QStringLiteral("https://b.example/other and more words")),
              QStringLiteral("https://b.example/other"));
    EXPECT_EQ(pasting.onTextChanged(QString()), std::nullopt);
    // Growing from empty to 23 characters looks like a paste, but this address has had its one
    // offer.
    EXPECT_EQ(pasting.onTextChanged(QStringLiteral("https://b.example/other")), std::nullopt);
}

} // namespace

} // namespace url_fetch_test
