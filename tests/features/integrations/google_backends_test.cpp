/*
 * Runs the Gmail, Calendar and Drive backends against a local scripted HTTP server and checks both
 * directions: the exact requests they send and the values or error texts they make of the replies.
 * A test stores a token, registers replies by method and path, awaits one operation, then inspects
 * the recorded requests and the result. Tokens pass through the real secure store, so the fixtures
 * clear it before and after. The last part goes through the container instead and checks when the
 * mock backends give way to the real ones, and what the agent's tools report without a token.
 */
#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/di/container.h"
#include "core/platform/url_opener.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/clock.h"
#include "features/integrations/services/google/calendar_backend.h"
#include "features/integrations/services/google/drive_backend.h"
#include "features/integrations/services/google/gmail_backend.h"
#include "features/integrations/services/tools/google_tools.h"
#include "features/permissions/permissions_test_support.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace google_backends_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A body that is not a JSON object comes back as an empty object, so a comparison with the
// expected fields fails instead of crashing.
QJsonObject bodyOf(const RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

// Keeps order and repeated keys, which a map would lose; the Gmail metadata request sends
// "metadataHeaders" three times.
QList<QPair<QString, QString>> queryOf(const RecordedRequest &r) {
    return QUrlQuery(r.url).queryItems(QUrl::FullyDecoded);
}

// Returns an empty string for a missing key as well as for an empty value. Tests that need a
// parameter to be absent ask hasQueryItem() instead.
QString queryValue(const RecordedRequest &r, const QString &key) {
    return QUrlQuery(r.url).queryItemValue(key, QUrl::FullyDecoded);
}

// The header lines of a message text (up to the blank line), continuation
// lines joined to the header they continue.
QStringList headerLines(const QByteArray &text) {
    // Everything from the first empty line on is body and must not be read as headers.
    const qsizetype end = text.indexOf("\r\n\r\n");
    QStringList lines;
    for (const QByteArray &line : text.left(end).split('\n')) {
        QByteArray l = line;
        // Splitting at the line feed leaves the carriage return of a proper line end in place, so
        // it is cut here. A bare line feed also starts a new line, which lets a header slipped in
        // that way show up as a line of its own.
        if (l.endsWith('\r')) l.chop(1);
        // A line that begins with a space or tab continues the header above it. The white space is
        // kept, since decodeWords() decides whether it belongs to the text.
        if (!lines.isEmpty() && (l.startsWith(' ') || l.startsWith('\t'))) lines.last() += QString::fromLatin1(l);
        else lines << QString::fromLatin1(l);
    }
    return lines;
}

// The text of a header value written with RFC 2047 encoded words.
QString decodeWords(QString value) {
    // Matches only UTF-8 words in base64 form; a word in another form stays in the output
    // undecoded and makes the comparison fail.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QString out;
    qsizetype at = 0;
    auto it = word.globalMatch(value);
    bool previousWasWord = false;
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = value.mid(at, m.capturedStart() - at);
        // RFC 2047 treats white space between two neighbouring encoded words as folding, not as
        // text, so it is dropped there. Before the first word, or next to plain text, it is kept.
        if (!(previousWasWord && between.trimmed().isEmpty())) out += between;
        // Decodes each word on its own. A character whose bytes were divided between two words
        // would come out damaged here, so the tests also catch a split at the wrong byte.
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        at = m.capturedEnd();
        previousWasWord = true;
    }
    return out + value.mid(at);
}

// Undoes the packing of a draft: the message text sits in message.raw in the URL-safe base64
// alphabet. If the field is missing, the result is empty.
QByteArray rawOfDraft(const RecordedRequest &r) {
    const QString raw = bodyOf(r).value("message").toObject().value("raw").toString();
    return QByteArray::fromBase64(raw.toLatin1(), QByteArray::Base64UrlEncoding);
}

// The three real Google backends against a scripted Google, with tokens in
// the real secure store.
class GoogleRestTest : public ::testing::Test {
protected:
    // The server has to listen before its address can be used. The tokens are cleared because the
    // store is real and may still hold some from an earlier run.
    void SetUp() override {
        ASSERT_TRUE(api.listen());
        await(tokens.clearTokens(QStringLiteral("google")));
        // The variable is set just around googleOAuthConfig(), which takes the token address from
        // it. From then on the config carries the scripted server's address, so refresh requests
        // arrive at "/token" there, and later tests find the variable gone.
        qputenv("GOOGLE_OAUTH_BASE_URL", api.baseUrl().toString().toUtf8());
        config = googleOAuthConfig(QStringLiteral("client-1"), QString());
        qunsetenv("GOOGLE_OAUTH_BASE_URL");
    }
    void TearDown() override { await(tokens.clearTokens(QStringLiteral("google"))); }

    // Writes straight to the keys that the token service reads. The expiry is one hour ahead of
    // the manual clock, in milliseconds, so the token counts as valid and no refresh is needed.
    void storeToken(const QString &token = QStringLiteral("tok-1")) {
        await(store.write(QStringLiteral("oauth.google.access_token"), token));
        await(store.write(QStringLiteral("oauth.google.expiry"),
                          QString::number(clock.now().addSecs(3600).toMSecsSinceEpoch())));
    }
    // Gives out a new client each time, because a backend takes ownership of the one it gets.
    std::unique_ptr<HttpClient> client() { return google::makeClient(api.baseUrl()); }

    ScriptedHttpServer api;
    SecureStorageService store;
    // Time stands still, so expiry checks and the "now" used as a fallback for missing dates can
    // be compared exactly.
    ManualClock clock{QDateTime::fromMSecsSinceEpoch(1'800'000'000'000)};
    NoBrowser opener;
    // Built from the three members above, so it must stay declared after them: members are
    // initialised in the order of declaration.
    OAuthTokenService tokens{store, clock, opener};
    OAuthProviderConfig config;
};

// Builds a Gmail message reply. A null string leaves its header out altogether, which differs from
// a header with an empty value; an undefined date likewise leaves the field out. The date is a
// JSON value because replies with text and with a number are both tried.
QJsonObject metadata(const QString &from, const QString &to, const QString &subject, const QJsonValue &internalDate,
                     const QJsonArray &labels) {
    QJsonArray headers;
    if (!from.isNull()) headers.append(QJsonObject{{"name", "From"}, {"value", from}});
    if (!to.isNull()) headers.append(QJsonObject{{"name", "To"}, {"value", to}});
    if (!subject.isNull()) headers.append(QJsonObject{{"name", "Subject"}, {"value", subject}});
    QJsonObject o{{"payload", QJsonObject{{"headers", headers}}}, {"snippet", "Hi there"}, {"labelIds", labels}};
    if (!internalDate.isUndefined()) o.insert("internalDate", internalDate);
    return o;
}

// ---- Gmail ----

TEST_F(GoogleRestTest, GmailListAsksForUnreadAndFetchesOnlyTheFirstLimitMessagesInOrder) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    // Lists three ids although two are asked for. The backend has to cut the list itself, and m3
    // has no reply registered.
    api.route("GET", "/gmail/v1/users/me/messages",
              ScriptedResponse::json(200, json({{"messages", QJsonArray{QJsonObject{{"id", "m1"}},
                                                                         QJsonObject{{"id", "m2"}},
                                                                         QJsonObject{{"id", "m3"}}}}})));
    // The date is given as text here, and must still end up as the number of milliseconds
    // 1700000000000.
    QJsonObject first = metadata("Ana <ana@x.example>", "me@x.example", "Lunch?", QString("1700000000000"),
                                 QJsonArray{"INBOX", "UNREAD"});
    first.insert("threadId", "t1");
    api.route("GET", "/gmail/v1/users/me/messages/m1", ScriptedResponse::json(200, json(first)));
    // No "To", no "internalDate", no thread id, read; a lower-case "subject" does not count.
    QJsonObject second = metadata("bob@x.example", QString(), QString(), QJsonValue::Undefined, QJsonArray{"INBOX"});
    QJsonArray headers = second["payload"].toObject()["headers"].toArray();
    headers.append(QJsonObject{{"name", "subject"}, {"value", "lower"}});
    second["payload"] = QJsonObject{{"headers", headers}};
    api.route("GET", "/gmail/v1/users/me/messages/m2", ScriptedResponse::json(200, json(second)));

    const auto result = await(gmail.listMessages(2, true));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    ASSERT_EQ(api.requests().size(), 3);  // the listing plus one per message kept
    const auto &listing = api.requests().at(0);
    EXPECT_EQ(queryValue(listing, "maxResults"), "2");
    EXPECT_EQ(queryValue(listing, "q"), "is:unread");
    for (const auto &r : api.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(api.requests().at(1).path, "/gmail/v1/users/me/messages/m1");
    // Compares the whole list, so order and the three repeated "metadataHeaders" entries are fixed
    // and an additional parameter would fail the test.
    EXPECT_EQ(queryOf(api.requests().at(1)),
              (QList<QPair<QString, QString>>{{"format", "metadata"},
                                              {"metadataHeaders", "From"},
                                              {"metadataHeaders", "To"},
                                              {"metadataHeaders", "Subject"}}));

    const QList<GmailMessage> &messages = *result.value;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].id, "m1");
    EXPECT_EQ(messages[0].threadId, "t1");
    EXPECT_EQ(messages[0].from, "Ana <ana@x.example>");
    EXPECT_EQ(messages[0].to, "me@x.example");
    EXPECT_EQ(messages[0].subject, "Lunch?");
    EXPECT_EQ(messages[0].snippet, "Hi there");
    EXPECT_EQ(messages[0].receivedAt.toMSecsSinceEpoch(), 1'700'000'000'000);
    EXPECT_TRUE(messages[0].unread);
    // The fallbacks for a sparse reply: the thread id becomes the message id, missing headers
    // become empty texts, and a missing date becomes the epoch, 0. Without the UNREAD label the
    // message counts as read.
    EXPECT_EQ(messages[1].threadId, "m2");
    EXPECT_EQ(messages[1].to, "");
    EXPECT_EQ(messages[1].subject, "");
    EXPECT_EQ(messages[1].receivedAt.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(messages[1].unread);
}

TEST_F(GoogleRestTest, GmailListWithoutUnreadFilterAndWithoutMessagesIsEmpty) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    // The reply has no "messages" key at all. That must mean an empty mailbox and not a reply of
    // the wrong shape.
    api.route("GET", "/gmail/v1/users/me/messages", ScriptedResponse::json(200, "{\"resultSizeEstimate\":0}"));
    const auto result = await(gmail.listMessages(10, false));
    ASSERT_FALSE(result.error);
    EXPECT_TRUE(result.value->isEmpty());
    ASSERT_EQ(api.requests().size(), 1);
    EXPECT_FALSE(QUrlQuery(api.requests().at(0).url).hasQueryItem("q"));
}

TEST_F(GoogleRestTest, GmailFailureOfOneMetadataRequestFailsTheWholeListing) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    api.route("GET", "/gmail/v1/users/me/messages",
              ScriptedResponse::json(200, json({{"messages", QJsonArray{QJsonObject{{"id", "m1"}}}}})));
    api.route("GET", "/gmail/v1/users/me/messages/m1",
              ScriptedResponse::json(404, "{\"error\":{\"code\":404,\"message\":\"Requested entity was not found.\"}}"));
    // One failed fetch leaves no partial list: the error takes the place of the value. Its text is
    // the Gmail prefix, the status, then the message found inside Google's error object.
    const auto result = await(gmail.listMessages(5, false));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "Gmail API error: HTTP status 404: Requested entity was not found.");
}

// Every operation's answer while no usable token is stored: none at all, or
// an expired one that cannot be refreshed. Nothing reaches the mail service.
TEST_F(GoogleRestTest, GmailTokenFailuresGiveEachOperationsTextAndSendNothing) {
    // Each entry reduces its operation to the optional error, so operations with different result
    // types fit one table. The listing has a longer text than the other three, which is why the
    // text is kept per entry.
    const struct {
        const char *name;
        std::function<QCoro::Task<std::optional<QString>>(RealGmailBackend &)> run;
        const char *text;
    } operations[] = {
        {"list", [](RealGmailBackend &g) -> QCoro::Task<std::optional<QString>> {
             co_return (co_await g.listMessages(5, false)).error;
         },
         "Google OAuth token missing or expired. Re-authorize in Settings."},
        {"read", [](RealGmailBackend &g) -> QCoro::Task<std::optional<QString>> {
             co_return (co_await g.readMessage("m1")).error;
         },
         "Google OAuth token missing."},
        {"draft", [](RealGmailBackend &g) -> QCoro::Task<std::optional<QString>> {
             co_return (co_await g.createDraft("a@x.example", "s", "b", std::nullopt)).error;
         },
         "Google OAuth token missing."},
        {"send", [](RealGmailBackend &g) -> QCoro::Task<std::optional<QString>> {
             co_return (co_await g.sendDraft("d1")).error;
         },
         "Google OAuth token missing."},
    };
    // Refuses a refresh, so the expired round cannot end with a new token.
    api.route("POST", "/token", ScriptedResponse::json(400, "{\"error\":\"invalid_grant\"}"));
    // The first round has no token. The second stores one that ended 60 s ago together with a
    // refresh token, so a refresh can be tried. Both must end in the same texts.
    for (const bool expired : {false, true}) {
        await(tokens.clearTokens("google"));
        if (expired) {
            await(store.write("oauth.google.access_token", "old"));
            await(store.write("oauth.google.refresh_token", "r"));
            await(store.write("oauth.google.expiry", QString::number(clock.now().addSecs(-60).toMSecsSinceEpoch())));
        }
        for (const auto &op : operations) {
            SCOPED_TRACE(std::string(op.name) + (expired ? " (expired)" : " (none)"));
            RealGmailBackend gmail(tokens, config, client(), clock);
            EXPECT_EQ(await(op.run(gmail)), QString::fromUtf8(op.text));
        }
    }
    // Only the path is checked, not the number: the refresh attempts of the second round may reach
    // "/token", but a request on any mail path fails the test.
    for (const auto &r : api.requests()) EXPECT_EQ(r.path, "/token");
}

TEST_F(GoogleRestTest, GmailReadMarksTheMessageReadBeforeFetchingItAndEncodesTheId) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    // The id "a/b?c" has to appear as "a%2Fb%3Fc". Left as it is, the slash would add a path
    // segment and the question mark would begin the query.
    api.route("POST", "/gmail/v1/users/me/messages/a%2Fb%3Fc/modify", ScriptedResponse::json(200, "{}"));
    api.route("GET", "/gmail/v1/users/me/messages/a%2Fb%3Fc",
              ScriptedResponse::json(200, json(metadata("x@y.example", "me@y.example", "S", 5, {"UNREAD"}))));
    const auto result = await(gmail.readMessage("a/b?c"));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    ASSERT_EQ(api.requests().size(), 2);
    // The order matters: the label is removed first, then the message is fetched. The scripted
    // message still carries UNREAD, so the false below shows that the result is set to read
    // whatever the reply says.
    EXPECT_EQ(api.requests().at(0).method, "POST");
    EXPECT_EQ(bodyOf(api.requests().at(0)), (QJsonObject{{"removeLabelIds", QJsonArray{"UNREAD"}}}));
    EXPECT_EQ(queryValue(api.requests().at(1), "format"), "full");
    // The scripted message has no id of its own, so this is the caller's id, in its unencoded
    // form.
    EXPECT_EQ(result.value->id, "a/b?c");
    EXPECT_FALSE(result.value->unread);
    // The date came as the number 5 and not as text; both forms have to be understood.
    EXPECT_EQ(result.value->receivedAt.toMSecsSinceEpoch(), 5);
}

TEST_F(GoogleRestTest, GmailDraftIsSentAsUnpaddedBase64UrlOfTheMessageText) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    api.route("POST", "/gmail/v1/users/me/drafts", ScriptedResponse::json(200, "{\"id\":\"r-1\"}"));
    // A body whose encoding needs the URL-safe letters and would end in padding.
    const QString body = QStringLiteral("Totals >>> ??? ~~~ ok");
    const auto result = await(gmail.createDraft("ana@x.example", "Plan", body, QString("m1")));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(result.value->id, "r-1");
    EXPECT_EQ(result.value->to, "ana@x.example");
    ASSERT_EQ(api.requests().size(), 1);
    const QString raw = bodyOf(api.requests().at(0)).value("message").toObject().value("raw").toString();
    // Checked on the raw text, because decoding would accept padding without complaint and hide
    // it.
    EXPECT_FALSE(raw.contains(u'=')) << raw.toStdString();
    EXPECT_FALSE(raw.contains(u'+'));
    EXPECT_FALSE(raw.contains(u'/'));
    // Fixes the whole message byte by byte: header order, line ends, the empty line before the
    // body, and In-Reply-To as the header that the fourth argument adds.
    EXPECT_EQ(rawOfDraft(api.requests().at(0)),
              QByteArray("To: ana@x.example\r\nSubject: Plan\r\nIn-Reply-To: m1\r\n"
                         "Content-Type: text/plain; charset=\"UTF-8\"\r\n\r\nTotals >>> ??? ~~~ ok"));
}

// Outside text (from the model or a message being answered) may try to add
// headers of its own; each value stays on its one header line.
TEST_F(GoogleRestTest, GmailDraftRefusesHeaderInjectionThroughEveryField) {
    storeToken();
    api.route("POST", "/gmail/v1/users/me/drafts", ScriptedResponse::json(200, "{\"id\":\"d\"}"));
    const struct {
        const char *field;
        QString to, subject;
        std::optional<QString> inReplyTo;
    } cases[] = {
        {"subject", "ana@x.example", "Hello\r\nBcc: evil@x.example", std::nullopt},
        {"subject, bare LF", "ana@x.example", "Hello\nBcc: evil@x.example\n\nInjected body", std::nullopt},
        {"recipient", "ana@x.example\r\nBcc: evil@x.example", "Hi", std::nullopt},
        {"in-reply-to", "ana@x.example", "Hi", QString("m1\rBcc: evil@x.example")},
        {"non-ASCII subject", "ana@x.example", QString::fromUtf8("Grüße\u2028\r\nBcc: evil@x.example"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        RealGmailBackend gmail(tokens, config, client(), clock);
        const auto result = await(gmail.createDraft(c.to, c.subject, "body", c.inReplyTo));
        ASSERT_FALSE(result.error);
        // Requests pile up over the cases, so the last one belongs to the draft just made.
        const QByteArray text = rawOfDraft(api.requests().last());
        const QStringList lines = headerLines(text);
        // Three lines are To, Subject and Content-Type; a reply adds In-Reply-To as the fourth.
        // The count catches an additional line whatever its name, the loop below looks for the one
        // the case tried to add.
        EXPECT_EQ(lines.size(), c.inReplyTo ? 4 : 3) << text.toStdString();
        for (const QString &line : lines) EXPECT_FALSE(line.startsWith("Bcc", Qt::CaseInsensitive)) << text.toStdString();
        // The first empty line a value brings along must not end the headers early; the text has
        // to close with the real separator and the real body.
        EXPECT_TRUE(text.endsWith("\r\n\r\nbody"));
    }
}

TEST_F(GoogleRestTest, GmailDraftEncodesNonAsciiHeadersAsEncodedWords) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    api.route("POST", "/gmail/v1/users/me/drafts", ScriptedResponse::json(200, "{\"id\":\"d\"}"));
    // Long enough to need folding and full of characters of two to four bytes, so that encoding,
    // line length and split points are all put to the test.
    const QString subject = QString::fromUtf8("Grüße aus Köln — Planung für das dritte Quartal, bitte bis Freitag "
                                              "prüfen 🚀 und zurückschicken");
    const QString to = QString::fromUtf8("Zoë Ångström <zoe@x.example>");
    ASSERT_FALSE(await(gmail.createDraft(to, subject, QString::fromUtf8("Grüße"), std::nullopt)).error);
    const QByteArray text = rawOfDraft(api.requests().last());
    const qsizetype headerEnd = text.indexOf("\r\n\r\n");
    // The cast is needed because char may be signed: a byte of 0x80 or more would then be negative
    // and pass the comparison.
    for (const char c : text.left(headerEnd)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // The size still includes the carriage return of the lines that end in one, so their text
    // itself may take 77 characters at most.
    for (const QByteArray &line : text.left(headerEnd).split('\n')) EXPECT_LE(line.size(), 78);
    const QStringList lines = headerLines(text);
    // Folded lines are joined again by now, so a subject spread over several lines counts once:
    // To, Subject and Content-Type.
    ASSERT_EQ(lines.size(), 3);
    ASSERT_TRUE(lines[0].startsWith("To: =?UTF-8?B?"));
    // Only the display name is encoded. The address must stay readable as it is, since mail
    // software does not look for encoded words inside the angle brackets.
    EXPECT_TRUE(lines[0].endsWith(" <zoe@x.example>"));
    // Skips the four characters of "To: "; for the subject below it is the nine of "Subject: ".
    EXPECT_EQ(decodeWords(lines[0].mid(4)), QString::fromUtf8("Zoë Ångström <zoe@x.example>"));
    ASSERT_TRUE(lines[1].startsWith("Subject: =?UTF-8?B?"));
    EXPECT_EQ(decodeWords(lines[1].mid(9)), subject);
    // The body is not encoded like the headers; it stays UTF-8, as the Content-Type header
    // announces.
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("\r\n\r\nGrüße").toUtf8()));
}

TEST_F(GoogleRestTest, GmailSendReturnsAPlaceholderAndItsFailureText) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    // The reply holds nothing but an id. The thread id falls back to it, the texts are fixed ones,
    // and the time is taken from the clock.
    api.route("POST", "/gmail/v1/users/me/drafts/send", ScriptedResponse::json(200, "{\"id\":\"s1\"}"));
    const auto sent = await(gmail.sendDraft("d1"));
    ASSERT_FALSE(sent.error);
    EXPECT_EQ(bodyOf(api.requests().at(0)), (QJsonObject{{"id", "d1"}}));
    EXPECT_EQ(sent.value->id, "s1");
    EXPECT_EQ(sent.value->threadId, "s1");
    EXPECT_EQ(sent.value->from, "me");
    EXPECT_EQ(sent.value->subject, "(sent)");
    EXPECT_EQ(sent.value->snippet, "(sent via Corvanell)");
    EXPECT_EQ(sent.value->receivedAt, clock.now());

    // Registering the same method and path again replaces the earlier reply. Sending has a prefix
    // of its own, "Gmail send failed", unlike the "Gmail API error" of the other operations.
    api.route("POST", "/gmail/v1/users/me/drafts/send",
              ScriptedResponse::json(404, "{\"error\":{\"message\":\"Requested entity was not found.\"}}"));
    EXPECT_EQ(await(gmail.sendDraft("d1")).error,
              QString("Gmail send failed: HTTP status 404: Requested entity was not found."));
}

// A request Google never answers ends in the operation's usual error text.
TEST_F(GoogleRestTest, GoogleRequestThatNeverAnswersEndsInTheErrorText) {
    storeToken();
    // Starts from the options used in production, so the two checks show that real clients have
    // time limits. Only the receive limit is then shortened, to keep the test quick.
    HttpClientOptions options = google::makeClient(api.baseUrl())->options();
    EXPECT_GT(options.receiveTimeout.count(), 0);
    EXPECT_GT(options.connectTimeout.count(), 0);
    options.receiveTimeout = std::chrono::milliseconds(200);
    RealGmailBackend gmail(tokens, config, std::make_unique<HttpClient>(options), clock);
    // Takes the request and never answers it, so the receive limit is what ends the wait; 200 ms
    // appear in the text as "0.2 s".
    ScriptedResponse stall;
    stall.stall = true;
    api.route("GET", "/gmail/v1/users/me/messages", stall);
    const auto result = await(gmail.listMessages(3, false));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "Gmail API error: No answer within 0.2 s");
}

TEST_F(GoogleRestTest, GmailReplyOfTheWrongShapeIsAnError) {
    storeToken();
    RealGmailBackend gmail(tokens, config, client(), clock);
    api.route("POST", "/gmail/v1/users/me/drafts", ScriptedResponse::text(200, "not json"));
    const auto result = await(gmail.createDraft("a@x.example", "s", "b", std::nullopt));
    ASSERT_TRUE(result.error);
    // Compares the prefix only, because the rest is the wording of the JSON failure. A status of
    // 200 alone must not count as success.
    EXPECT_TRUE(result.error->startsWith("Gmail API error: ")) << result.error->toStdString();
}

// ---- Calendar ----

TEST_F(GoogleRestTest, CalendarListSendsUtcTextsAndMapsAllDayAndZonedEvents) {
    storeToken();
    RealCalendarBackend calendar(tokens, config, client(), clock);
    // Three kinds of event: one with zoned times, one with plain dates for whole days, and one
    // with an unreadable start and neither end nor id.
    QJsonArray items{
        QJsonObject{{"id", "e1"},
                    {"summary", "Standup"},
                    {"start", QJsonObject{{"dateTime", "2026-04-11T09:30:00+02:00"}}},
                    {"end", QJsonObject{{"dateTime", "2026-04-11T07:45:00Z"}}},
                    {"location", "Room 1"},
                    {"attendees", QJsonArray{QJsonObject{{"email", "a@x.example"}}, QJsonObject{{"self", true}},
                                             QJsonObject{{"email", "b@x.example"}}}}},
        QJsonObject{{"id", "e2"},
                    {"start", QJsonObject{{"date", "2026-04-12"}}},
                    {"end", QJsonObject{{"date", "2026-04-13"}}}},
        QJsonObject{{"start", QJsonObject{{"dateTime", "garbage"}}}},
    };
    api.route("GET", "/calendar/v3/calendars/primary/events", ScriptedResponse::json(200, json({{"items", items}})));
    // The 5 ms are there to show that timeMin keeps milliseconds: ".005Z".
    const QDateTime from(QDate(2026, 4, 11), QTime(0, 0, 0, 5), Qt::UTC);
    const QDateTime to(QDate(2026, 4, 14), QTime(12, 0));  // local
    const auto result = await(calendar.listEvents(from, to, 7));
    ASSERT_FALSE(result.error) << result.error->toStdString();

    const auto &r = api.requests().at(0);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    // The upper limit was given in local time, so its expected text is worked out from the value
    // itself; that way the test holds in any time zone.
    EXPECT_EQ(queryOf(r), (QList<QPair<QString, QString>>{
                              {"timeMin", "2026-04-11T00:00:00.005Z"},
                              {"timeMax", to.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z"},
                              {"maxResults", "7"},
                              {"singleEvents", "true"},
                              {"orderBy", "startTime"}}));

    const QList<CalendarEvent> &events = *result.value;
    ASSERT_EQ(events.size(), 3);
    // 09:30 at +02:00 is 07:30 UTC. Equal QDateTime values only mean the same instant, so the time
    // spec is checked separately.
    EXPECT_EQ(events[0].start, QDateTime(QDate(2026, 4, 11), QTime(7, 30), Qt::UTC));
    EXPECT_EQ(events[0].start.timeSpec(), Qt::UTC);
    EXPECT_EQ(events[0].end, QDateTime(QDate(2026, 4, 11), QTime(7, 45), Qt::UTC));
    EXPECT_EQ(events[0].location, QString("Room 1"));
    EXPECT_FALSE(events[0].description);
    // The attendee without an email address is left out, without leaving an empty entry.
    EXPECT_EQ(events[0].attendees, (QStringList{"a@x.example", "b@x.example"}));
    // All-day: local midnights.
    EXPECT_EQ(events[1].summary, "(no title)");
    EXPECT_EQ(events[1].start, QDateTime(QDate(2026, 4, 12), QTime(0, 0)));
    EXPECT_EQ(events[1].start.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(events[1].end, QDateTime(QDate(2026, 4, 13), QTime(0, 0)));
    // Unreadable or missing times fall back to the range.
    EXPECT_EQ(events[2].id, "");
    // The unreadable start takes the beginning of the requested range and the missing end takes
    // its end, so the event stays in the list.
    EXPECT_EQ(events[2].start, from);
    EXPECT_EQ(events[2].end, to);
}

TEST_F(GoogleRestTest, CalendarCreateSendsOnlyTheGivenFields) {
    storeToken();
    RealCalendarBackend calendar(tokens, config, client(), clock);
    api.route("POST", "/calendar/v3/calendars/primary/events", ScriptedResponse::json(200, "{\"id\":\"new1\"}"));
    const QDateTime start(QDate(2026, 4, 11), QTime(14, 0), Qt::UTC);
    const QDateTime end(QDate(2026, 4, 11), QTime(15, 0), Qt::UTC);
    // The spaces in the title must survive, in the request as well as in the result. The reply
    // contains only the id, so the summary in the result is the one from the call.
    const auto bare = await(calendar.createEvent(" Sync ", start, end, std::nullopt, std::nullopt, {}));
    ASSERT_FALSE(bare.error);
    EXPECT_EQ(bare.value->id, "new1");
    EXPECT_EQ(bare.value->summary, " Sync ");
    // Comparing the whole object also proves what is absent: no location, description or attendees
    // key, not even with an empty value.
    EXPECT_EQ(bodyOf(api.requests().at(0)),
              (QJsonObject{{"summary", " Sync "},
                           {"start", QJsonObject{{"dateTime", "2026-04-11T14:00:00.000Z"}}},
                           {"end", QJsonObject{{"dateTime", "2026-04-11T15:00:00.000Z"}}}}));

    ASSERT_FALSE(await(calendar.createEvent("Sync", start, end, QString("Room"), QString(""), {"a@x.example"})).error);
    const QJsonObject full = bodyOf(api.requests().at(1));
    EXPECT_EQ(full.value("location"), "Room");
    // An empty description is a value and is sent; only std::nullopt leaves the field out.
    EXPECT_EQ(full.value("description"), "");
    EXPECT_EQ(full.value("attendees"), (QJsonArray{QJsonObject{{"email", "a@x.example"}}}));
}

TEST_F(GoogleRestTest, CalendarUpdatePatchesTheEncodedIdAndBuildsTheEventFromTheCall) {
    storeToken();
    RealCalendarBackend calendar(tokens, config, client(), clock);
    api.route("PATCH", "/calendar/v3/calendars/primary/events/ev%201", ScriptedResponse::json(200, "{\"summary\":\"From server\"}"));
    CalendarEventChanges changes;
    changes.location = QStringLiteral("Room 2");
    // An empty list is different from no list: it is sent as an empty array, while the fields left
    // unset do not appear in the request at all.
    changes.attendees = QStringList{};
    const auto result = await(calendar.updateEvent("ev 1", changes));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(api.requests().at(0).method, "PATCH");
    EXPECT_EQ(bodyOf(api.requests().at(0)), (QJsonObject{{"location", "Room 2"}, {"attendees", QJsonArray{}}}));
    EXPECT_EQ(result.value->id, "ev 1");
    // The call did not set a summary, so the one in the reply is used. Neither side has times, so
    // both fall back to the clock.
    EXPECT_EQ(result.value->summary, "From server");
    EXPECT_EQ(result.value->start, clock.now());
    EXPECT_EQ(result.value->end, clock.now());
    EXPECT_TRUE(result.value->attendees.isEmpty());
}

TEST_F(GoogleRestTest, CalendarAndDriveWithoutTokenSendNothing) {
    // No token is stored here, as SetUp() has cleared them. The check at the end wants no request
    // at all, not even one to "/token", since there is nothing to refresh with.
    RealCalendarBackend calendar(tokens, config, client(), clock);
    RealDriveBackend drive(tokens, config, client(), clock);
    const QDateTime t = clock.now();
    EXPECT_EQ(await(calendar.listEvents(t, t.addSecs(60), 5)).error, QString("Google OAuth token missing."));
    EXPECT_EQ(await(calendar.createEvent("x", t, t.addSecs(60), std::nullopt, std::nullopt, {})).error,
              QString("Google OAuth token missing."));
    EXPECT_EQ(await(calendar.updateEvent("e", {})).error, QString("Google OAuth token missing."));
    EXPECT_EQ(await(drive.listFiles(5, std::nullopt)).error, QString("Google OAuth token missing."));
    EXPECT_EQ(await(drive.readFile("f")).error, QString("Google OAuth token missing."));
    EXPECT_TRUE(api.requests().isEmpty());
}

TEST_F(GoogleRestTest, CalendarErrorStatusBecomesTheCalendarText) {
    storeToken();
    RealCalendarBackend calendar(tokens, config, client(), clock);
    api.route("POST", "/calendar/v3/calendars/primary/events",
              ScriptedResponse::json(400, "{\"error\":{\"message\":\"The specified time range is empty.\"}}"));
    const QDateTime t = clock.now();
    // Start and end are equal and the request is still sent: the refusal comes from the service,
    // and its message is passed on behind the Calendar prefix.
    EXPECT_EQ(await(calendar.createEvent("x", t, t, std::nullopt, std::nullopt, {})).error,
              QString("Calendar API error: HTTP status 400: The specified time range is empty."));
}

// ---- Drive ----

TEST_F(GoogleRestTest, DriveListEscapesTheSearchTextAndMapsFiles) {
    storeToken();
    RealDriveBackend drive(tokens, config, client(), clock);
    // Sizes arrive as text. "2048" is read as a number, while a missing size and the unreadable
    // "lots" both become 0.
    QJsonArray files{QJsonObject{{"id", "f1"}, {"name", "Plan"}, {"mimeType", "application/vnd.google-apps.document"},
                                 {"modifiedTime", "2026-04-10T08:00:00.000Z"}},
                     QJsonObject{{"id", "f2"}, {"name", "a.txt"}, {"mimeType", "text/plain"}, {"size", "2048"}},
                     QJsonObject{{"id", "f3"}, {"size", "lots"}}};
    api.route("GET", "/drive/v3/files", ScriptedResponse::json(200, json({{"files", files}})));
    const struct {
        std::optional<QString> search;
        std::optional<QString> q;  // the search expression sent, none for no "q"
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(""), std::nullopt},
        {QString("q4 deck"), QString("name contains 'q4 deck'")},
        {QString("Bob's notes"), QString("name contains 'Bob\\'s notes'")},
        {QString("C:\\temp & more+1"), QString("name contains 'C:\\\\temp & more+1'")},
    };
    // An empty search text behaves like none: no "q" is sent. Inside the quoted expression both
    // the quote and the backslash get a backslash in front, or the text could end the expression
    // early. The "&" has to be encoded in the address, or it would cut the parameter off.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.value_or("(none)").toStdString());
        const auto result = await(drive.listFiles(9, c.search));
        ASSERT_FALSE(result.error) << result.error->toStdString();
        const auto &r = api.requests().last();
        EXPECT_EQ(queryValue(r, "pageSize"), "9");
        EXPECT_EQ(queryValue(r, "fields"), "files(id,name,mimeType,size,modifiedTime)");
        EXPECT_EQ(QUrlQuery(r.url).hasQueryItem("q"), c.q.has_value());
        if (c.q) {
            EXPECT_EQ(queryValue(r, "q"), *c.q);
        }
        ASSERT_EQ(result.value->size(), 3);
        EXPECT_EQ(result.value->at(0).size, 0);
        EXPECT_EQ(result.value->at(0).modifiedTime, QDateTime(QDate(2026, 4, 10), QTime(8, 0), Qt::UTC));
        EXPECT_EQ(result.value->at(0).toListLine(), "[f1] Plan (0 B, application/vnd.google-apps.document)");
        EXPECT_EQ(result.value->at(1).size, 2048);
        EXPECT_EQ(result.value->at(2).size, 0);
        // A missing change time falls back to the clock.
        EXPECT_EQ(result.value->at(2).modifiedTime, clock.now());
        // A listing carries no text; content is filled in by readFile() only.
        EXPECT_FALSE(result.value->at(0).content);
    }
}

TEST_F(GoogleRestTest, DriveReadExportsNativeDocumentsDownloadsTextAndSkipsBinaries) {
    storeToken();
    const struct {
        const char *mime;
        const char *contentPath;  // nullptr: no second request
        QPair<QString, QString> query;
    } cases[] = {
        {"application/vnd.google-apps.document", "/drive/v3/files/f%2F1/export", {"mimeType", "text/plain"}},
        {"text/markdown", "/drive/v3/files/f%2F1", {"alt", "media"}},
        {"application/json", "/drive/v3/files/f%2F1", {"alt", "media"}},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "/drive/v3/files/f%2F1",
         {"alt", "media"}},
        {"application/pdf", nullptr, {}},
        {"image/png", nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mime);
        RealDriveBackend drive(tokens, config, client(), clock);
        // The server's request list grows over all cases, so each round remembers where its own
        // part begins.
        const qsizetype before = api.requests().size();
        const QString mime = QString::fromUtf8(c.mime);
        // One path serves both the metadata and the download; only "alt=media" tells them apart.
        // The type is captured by value because the handler stays registered after this round's
        // local variables are gone.
        api.route("GET", "/drive/v3/files/f%2F1", [mime](const RecordedRequest &r) {
            if (r.url.query().contains("alt=media")) return ScriptedResponse::text(200, QString("dl text ü").toUtf8());
            return ScriptedResponse::json(
                200, json({{"id", "ignored"}, {"name", "Doc"}, {"mimeType", mime}, {"size", "10"},
                           {"modifiedTime", "2026-04-10T08:00:00Z"}}));
        });
        api.route("GET", "/drive/v3/files/f%2F1/export", ScriptedResponse::text(200, "exported text"));
        const auto result = await(drive.readFile("f/1"));
        ASSERT_FALSE(result.error) << result.error->toStdString();
        const auto requests = api.requests().mid(before);
        EXPECT_EQ(queryValue(requests.at(0), "fields"), "id,name,mimeType,size,modifiedTime");
        // The reply says "ignored": the id in the result has to be the one asked for, not the one
        // sent back.
        EXPECT_EQ(result.value->id, "f/1");
        EXPECT_EQ(result.value->name, "Doc");
        EXPECT_EQ(result.value->mimeType, c.mime);
        // Types that are not read as text end after the metadata request. That is no error: name
        // and type are filled in and the content stays unset.
        if (!c.contentPath) {
            EXPECT_EQ(requests.size(), 1);
            EXPECT_FALSE(result.value->content);
            continue;
        }
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests.at(1).path, c.contentPath);
        EXPECT_EQ(queryOf(requests.at(1)), (QList<QPair<QString, QString>>{c.query}));
        EXPECT_EQ(requests.at(1).header("Authorization"), "Bearer tok-1");
        // Different texts for the two ways show which reply was used, and the "ü" shows that a
        // download is decoded as UTF-8.
        EXPECT_EQ(result.value->content,
                  QString::fromUtf8(QByteArray(c.contentPath).endsWith("export") ? "exported text" : "dl text ü"));
    }
}

// A file read takes at most the backend's limit: text beyond it is refused,
// whether the size is known beforehand or only shows while it arrives.
TEST_F(GoogleRestTest, DriveReadRefusesFilesOverTheSizeCap) {
    storeToken();
    // 5000 bytes stand against a limit of 1024 in the loop and of exactly 5000 at the end.
    const QByteArray big(5000, 'x');
    const struct {
        const char *name;
        const char *mime;
        const char *size;
        int requests;
    } cases[] = {
        {"export larger than the cap", "application/vnd.google-apps.document", nullptr, 2},
        {"download announced larger", "text/plain", "5000", 1},
        {"download larger than announced", "text/plain", "100", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument sets the limit in bytes; 1024 appears in the error text as "1.0 KB".
        RealDriveBackend drive(tokens, config, client(), clock, 1024);
        const qsizetype before = api.requests().size();
        QJsonObject meta{{"name", "Big"}, {"mimeType", c.mime}};
        // An export has no size in the metadata, so the limit can only take effect while the text
        // arrives.
        if (c.size) meta.insert("size", c.size);
        api.route("GET", "/drive/v3/files/big", [meta, big](const RecordedRequest &r) {
            if (r.url.query().contains("alt=media")) return ScriptedResponse::text(200, big);
            return ScriptedResponse::json(200, json(meta));
        });
        api.route("GET", "/drive/v3/files/big/export", ScriptedResponse::text(200, big));
        const auto result = await(drive.readFile("big"));
        ASSERT_TRUE(result.error);
        EXPECT_EQ(*result.error, "Drive API error: File \"Big\" is larger than 1.0 KB and too large to read as text.");
        // The count shows where the refusal happens. An announced 5000 is refused after the
        // metadata, with 1 request. An announced 100 passes that check and is stopped during the
        // download, with 2.
        EXPECT_EQ(api.requests().size() - before, c.requests);
    }
    // At the cap exactly, the text is read.
    RealDriveBackend drive(tokens, config, client(), clock, 5000);
    // Uses the replies left by the last case: plain text, announced with 100 bytes, delivering
    // 5000. The limit itself is still allowed; one byte more would not be.
    const auto result = await(drive.readFile("big"));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(result.value->content->size(), 5000);
}

TEST_F(GoogleRestTest, DriveExportTheServiceRefusesGivesTheDriveText) {
    storeToken();
    RealDriveBackend drive(tokens, config, client(), clock);
    api.route("GET", "/drive/v3/files/s1",
              ScriptedResponse::json(200, "{\"name\":\"Shape\",\"mimeType\":\"application/vnd.google-apps.drawing\"}"));
    api.route("GET", "/drive/v3/files/s1/export",
              ScriptedResponse::json(403, "{\"error\":{\"message\":\"Export only supports Docs Editors files.\"}}"));
    // A Google drawing takes the export way like a document. The refusal must come through as an
    // error and not as a file without content.
    EXPECT_EQ(await(drive.readFile("s1")).error,
              QString("Drive API error: HTTP status 403: Export only supports Docs Editors files."));
}

// ---- providers ----

class GoogleProviderTest : public ::testing::Test {
protected:
    // A client id can come from the environment or from the store, and either would switch the
    // backends, so both are emptied before the container is used.
    void SetUp() override {
        qunsetenv("GOOGLE_CLIENT_ID");
        await(store.remove("oauth.config.google_client_id"));
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<ManualClock>();
        });
    }
    // Disposes of the container before the stored id is removed, so its services are gone by then
    // and the next test starts without an id.
    void TearDown() override {
        container.dispose();
        await(store.remove("oauth.config.google_client_id"));
    }
    // A second way into the same secure storage: an id written here is found by the container's
    // credentials on their next load.
    SecureStorageService store;
    Container container;
};

TEST_F(GoogleProviderTest, DemoTwinsUntilAGoogleClientIdArrivesThenTheRealBackends) {
    auto &credentials = container.read(oauthCredentialsProvider);
    await(credentials.loadOverrides());
    // Holding the backend keeps it alive, so the comparison after the second load is between
    // living objects and not between addresses that might have been reused.
    auto gmail = container.hold(gmailBackendProvider);
    EXPECT_NE(dynamic_cast<MockGmailBackend *>(gmail.get()), nullptr);
    EXPECT_NE(dynamic_cast<MockCalendarBackend *>(&container.read(calendarBackendProvider)), nullptr);
    EXPECT_NE(dynamic_cast<MockDriveBackend *>(&container.read(driveBackendProvider)), nullptr);

    // A second load with nothing new keeps the same twin (and its state).
    await(credentials.loadOverrides());
    EXPECT_EQ(container.hold(gmailBackendProvider), gmail);

    // The write alone changes nothing for the container; the load after it is what brings the id
    // in and has the backends rebuilt.
    await(store.write("oauth.config.google_client_id", "client-7"));
    await(credentials.loadOverrides());
    // Reads from the container again, because the pointer held above still refers to the mock.
    EXPECT_NE(dynamic_cast<RealGmailBackend *>(&container.read(gmailBackendProvider)), nullptr);
    EXPECT_NE(dynamic_cast<RealCalendarBackend *>(&container.read(calendarBackendProvider)), nullptr);
    EXPECT_NE(dynamic_cast<RealDriveBackend *>(&container.read(driveBackendProvider)), nullptr);
}

// The tools as the agent meets them with Google configured but not
// connected: the backend's own token text comes back as the tool's error.
TEST_F(GoogleProviderTest, ToolsWithGoogleConfiguredButNotConnectedReportTheTokenText) {
    // Set before the container is first read, so the credentials find a client id from the start
    // and the real backends are chosen.
    qputenv("GOOGLE_CLIENT_ID", "client-9");
    OAuthTokenService &tokens = container.read(oauthTokenServiceProvider);
    await(tokens.clearTokens("google"));
    // Covers all three services through their tools. Gmail appears twice because its listing has a
    // text of its own.
    const struct {
        std::shared_ptr<ToolExecutor> tool;
        OrderedJson input;
        const char *text;
    } cases[] = {
        {std::make_shared<GmailListMessagesTool>(), OrderedJson::object(),
         "Google OAuth token missing or expired. Re-authorize in Settings."},
        {std::make_shared<GmailReadMessageTool>(), {{"id", "m1"}}, "Google OAuth token missing."},
        {std::make_shared<CalendarListEventsTool>(),
         {{"start", "2026-04-11T00:00:00"}, {"end", "2026-04-12T00:00:00"}}, "Google OAuth token missing."},
        {std::make_shared<DriveListFilesTool>(), OrderedJson::object(), "Google OAuth token missing."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool->name().toStdString());
        // The tool gets the container through ServiceReader and finds its backend there, so this
        // covers the whole way from the tool's input to the error text.
        const ToolResult r = await(c.tool->execute(ToolInvocation{agentNamed("a1"), c.input, ServiceReader(&container)}));
        EXPECT_EQ(r.kind, ToolResultKind::error);
        EXPECT_EQ(r.text, c.text);
    }
    // The checks in the loop are EXPECT and do not leave the test, so a failed one does not skip
    // this line and leave the id behind for other tests.
    qunsetenv("GOOGLE_CLIENT_ID");
}

} // namespace

} // namespace google_backends_test
