/*
 * Reads, drafts and sends mail through either the Gmail REST API or a seeded mailbox in memory,
 * with a provider choosing by whether Google credentials are present. Sending takes two calls:
 * createDraft yields an id, and sendDraft uses that id up. In the REST path a call gets a token,
 * sends its requests and builds the result from the JSON replies, with failures logged and
 * returned as error results. The demo mailbox holds its state in the object: reading changes the
 * inbox, and sending moves a draft into the sent list.
 */
#include "features/integrations/services/google/gmail_backend.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>

namespace corvanell {

namespace {

const AppLogger gmailBackendLog(lcIntegrations, "RealGmail");

using namespace std::chrono_literals;

// With n up to 8 the result is plain hex digits, since the first hyphen of a UUID comes after the
// eighth; a larger n would include it.
QString shortUuid(qsizetype n) { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(n); }

// Compares names exactly, including case, and the first match wins. A missing payload or header
// gives a null string, not an error.
QString headerOf(const QJsonObject &reply, const QString &name) {
    const QJsonArray headers = reply.value(u"payload").toObject().value(u"headers").toArray();
    for (const auto &h : headers) {
        const QJsonObject header = h.toObject();
        if (header.value(u"name").toString() == name) return header.value(u"value").toString();
    }
    return {};
}

// Gmail sends this 64-bit count of milliseconds as a JSON string; a number is accepted too.
// "1767225600000" gives midnight UTC on 1 January 2026, and an absent or unreadable value gives 0,
// which messageOf turns into the start of 1970.
qint64 internalDateOf(const QJsonObject &reply) {
    const QJsonValue v = reply.value(u"internalDate");
    if (v.isDouble()) return static_cast<qint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 ms = v.toString().toLongLong(&ok);
        return ok ? ms : 0;
    }
    return 0;
}

// The id and the unread flag come from the caller, not the reply, because readMessage knows the
// flag from its own action while listMessages takes it from the labels.
GmailMessage messageOf(const QString &id, const QJsonObject &reply, bool unread) {
    GmailMessage m;
    m.id = id;
    // Without a threadId the message stands as its own thread, under its own id.
    m.threadId = reply.value(u"threadId").toString(id);
    m.from = headerOf(reply, QStringLiteral("From"));
    m.to = headerOf(reply, QStringLiteral("To"));
    m.subject = headerOf(reply, QStringLiteral("Subject"));
    m.snippet = reply.value(u"snippet").toString();
    m.receivedAt = QDateTime::fromMSecsSinceEpoch(internalDateOf(reply));
    m.unread = unread;
    return m;
}

bool isUnread(const QJsonObject &reply) {
    // A reply without labelIds yields an empty array here, and so counts as read.
    return reply.value(u"labelIds").toArray().contains(QJsonValue(QStringLiteral("UNREAD")));
}

} // namespace

// ---- demo twin ----

MockGmailBackend::MockGmailBackend(Clock &clock) : m_clock(clock) { seed(); }

void MockGmailBackend::seed() {
    // Taken once, so the ages of the seeded messages are exact relative to each other. An age of 3
    // hours becomes now minus 10800 seconds.
    const QDateTime now = m_clock.now();
    const auto item = [&](QString id, QString thread, QString from, QString subject, int hoursAgo, bool unread,
                          QString snippet) {
        m_inbox.append(GmailMessage{std::move(id), std::move(thread), std::move(from), kOwnAddress,
                                    std::move(subject), std::move(snippet), now.addSecs(-hoursAgo * 3600), unread});
    };
    item(QStringLiteral("mock_msg_maya"), QStringLiteral("thread_maya"), QStringLiteral("Maya Lindqvist <maya@northwind.example>"),
         QStringLiteral("Q4 launch prep — need your call by Friday"), 3, true,
         QStringLiteral("Hey, quick one — I need your sign-off on the Q4 launch copy before end of day Friday. "
                        "Otherwise we slip into next week and marketing gets grumpy. Draft is attached. Let me know "
                        "what you want changed."));
    item(QStringLiteral("mock_msg_invoice"), QStringLiteral("thread_accounting"),
         QStringLiteral("Accounting <billing@brightline-supplies.example>"), QStringLiteral("Invoice #4821 — due Apr 20"),
         6, true,
         QStringLiteral("Your April invoice is attached. Total: $420.00. Payable by April 20. Thanks for your business."));
    item(QStringLiteral("mock_msg_newsletter"), QStringLiteral("thread_newsletter"),
         QStringLiteral("Product Digest <digest@productdigest.example>"),
         QStringLiteral("This week in product: 7 stories you should read"), 22, false,
         QStringLiteral("The best product writing from the past seven days, curated for people who build software. "
                        "Includes pieces on agent UX, long-context retrieval, and the economics of tool use."));
    item(QStringLiteral("mock_msg_recruiter"), QStringLiteral("thread_recruiter"),
         QStringLiteral("Jordan Reyes <jordan@talentbridge.example>"), QStringLiteral("Interested in a Staff Eng role?"),
         24, true,
         QStringLiteral("We have a Staff Engineer opening at a series-B AI startup. Fully remote, compensation range "
                        "$280k-320k base. Would you be open to a 30-min chat next week?"));
}

QCoro::Task<GmailBackendResult<QList<GmailMessage>>> MockGmailBackend::listMessages(int limit, bool unreadOnly) {
    co_await m_clock.sleep(150ms);
    QList<GmailMessage> out;
    // With unreadOnly the newsletter drops out, as it is the one message seeded as read; messages
    // opened through readMessage are filtered by their updated state.
    for (const auto &m : m_inbox)
        if (!unreadOnly || m.unread) out.append(m);
    // Sorts the copy, newest first, and leaves the order of m_inbox alone. The limit must be
    // applied after this, or it could cut off newer messages.
    std::stable_sort(out.begin(), out.end(),
                     [](const GmailMessage &a, const GmailMessage &b) { return a.receivedAt > b.receivedAt; });
    // A negative limit is raised to 0, because QList::mid would take it to mean the rest of the
    // list.
    co_return GmailBackendResult<QList<GmailMessage>>::ok(out.mid(0, std::max(limit, 0)));
}

QCoro::Task<GmailBackendResult<GmailMessage>> MockGmailBackend::readMessage(QString id) {
    co_await m_clock.sleep(80ms);
    // The loop starts after the pause and does not suspend, so no other call can change m_inbox
    // while m refers into it.
    for (auto &m : m_inbox) {
        if (m.id != id) continue;
        // Assigning through the reference stores the change in m_inbox, so later listings see it
        // as well as this caller.
        m = m.copyWith(false);
        co_return GmailBackendResult<GmailMessage>::ok(m);
    }
    co_return GmailBackendResult<GmailMessage>::err(
        QStringLiteral("No message with id \"") + id +
        QStringLiteral("\" in the inbox. Call gmail_list_messages first to see valid ids."));
}

QCoro::Task<GmailBackendResult<GmailDraft>> MockGmailBackend::createDraft(QString to, QString subject, QString body,
                                                                         std::optional<QString> inReplyTo) {
    // Checked before the pause and before anything is stored, so a blank recipient such as "  "
    // leaves no draft behind.
    if (to.trimmed().isEmpty())
        co_return GmailBackendResult<GmailDraft>::err(QStringLiteral("Draft needs a \"to\" recipient."));
    co_await m_clock.sleep(120ms);
    GmailDraft draft{QStringLiteral("draft_") + shortUuid(8), to.trimmed(), subject, body, inReplyTo};
    // Keyed by the new id, which is the handle sendDraft needs. Drafts live in this object and are
    // gone when it is destroyed.
    m_drafts.insert(draft.id, draft);
    co_return GmailBackendResult<GmailDraft>::ok(draft);
}

QCoro::Task<GmailBackendResult<GmailMessage>> MockGmailBackend::sendDraft(QString draftId) {
    const auto it = m_drafts.find(draftId);
    if (it == m_drafts.end()) {
        co_return GmailBackendResult<GmailMessage>::err(
            QStringLiteral("No draft with id \"") + draftId +
            QStringLiteral("\". Drafts are one-shot: if you've already sent this one, create a new draft before "
                           "sending."));
    }
    // Copied because the erase below destroys the stored draft.
    const GmailDraft draft = *it;
    // Erased before the pause on purpose: a second send of the same id during those 200 ms finds
    // nothing and gets the error, so the draft goes out once. It also means no iterator is held
    // across the suspension, when a new draft could rehash the table and invalidate it.
    m_drafts.erase(it);
    co_await m_clock.sleep(200ms);
    // Fields are positional. A draft with inReplyTo uses that value as its thread id, others get a
    // new thread id, and the whole body serves as the snippet.
    GmailMessage sent{QStringLiteral("sent_") + shortUuid(8),
                      draft.inReplyTo ? *draft.inReplyTo : QStringLiteral("thread_") + shortUuid(6),
                      kOwnAddress,
                      draft.to,
                      draft.subject,
                      draft.body,
                      m_clock.now(),
                      false};
    // Goes to a list of its own, so sent mail does not show up in listMessages.
    m_sent.append(sent);
    co_return GmailBackendResult<GmailMessage>::ok(sent);
}

// ---- real backend ----

RealGmailBackend::RealGmailBackend(OAuthTokenService &tokens, OAuthProviderConfig config,
                                   std::unique_ptr<HttpClient> http, Clock &clock)
    : GoogleRestBase(tokens, std::move(config), std::move(http), clock) {}

QCoro::Task<GmailBackendResult<QList<GmailMessage>>> RealGmailBackend::listMessages(int limit, bool unreadOnly) {
    using R = GmailBackendResult<QList<GmailMessage>>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(QStringLiteral("Google OAuth token missing or expired. Re-authorize in Settings."));
        HttpQuery query{{QStringLiteral("maxResults"), QString::number(limit)}};
        if (unreadOnly) query.append({QStringLiteral("q"), QStringLiteral("is:unread")});
        // The listing carries ids but no headers or snippets, so each id costs a further request,
        // made one after another: a limit of 10 can mean 11 requests. An exception in one of them
        // discards the messages gathered so far and returns an error.
        const QJsonObject listing =
            google::objectOf(co_await m_http->fetch(
                HttpRequest::to("GET", QStringLiteral("/gmail/v1/users/me/messages"), query, headers(*access))));
        QStringList ids;
        for (const auto &entry : listing.value(u"messages").toArray()) {
            // Holds the limit even if the service returns more, and a limit of 0 or less stops
            // before any message is fetched.
            if (ids.size() >= limit) break;
            ids << entry.toObject().value(u"id").toString();
        }
        QList<GmailMessage> out;
        for (const QString &id : ids) {
            // The key metadataHeaders is repeated once per header, so the query has to keep
            // duplicate keys. The names must match those messageOf looks up; one left out here
            // would come back empty.
            const HttpQuery metadata{{QStringLiteral("format"), QStringLiteral("metadata")},
                                     {QStringLiteral("metadataHeaders"), QStringLiteral("From")},
                                     {QStringLiteral("metadataHeaders"), QStringLiteral("To")},
                                     {QStringLiteral("metadataHeaders"), QStringLiteral("Subject")}};
            const QJsonObject reply = google::objectOf(co_await m_http->fetch(HttpRequest::to(
                "GET", QStringLiteral("/gmail/v1/users/me/messages/") + google::segment(id), metadata,
                headers(*access))));
            out.append(messageOf(id, reply, isUnread(reply)));
        }
        co_return R::ok(out);
    } catch (...) {
        const QString text = google::failureText();
        gmailBackendLog.error(QStringLiteral("listMessages failed"), text);
        co_return R::err(QStringLiteral("Gmail API error: ") + text);
    }
}

QCoro::Task<GmailBackendResult<GmailMessage>> RealGmailBackend::readMessage(QString id) {
    using R = GmailBackendResult<GmailMessage>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        const QString path = QStringLiteral("/gmail/v1/users/me/messages/") + google::segment(id);
        // Arguments named first: a braced temporary inside co_await is not safe with this compiler.
        const QJsonDocument markRead(
            QJsonObject{{QStringLiteral("removeLabelIds"), QJsonArray{QStringLiteral("UNREAD")}}});
        // The label is removed first, and a failure here skips the fetch. If the fetch below fails
        // instead, the message is already marked read at Google although the caller gets an error.
        // The reply is checked but its body is not used.
        google::responseOf(co_await m_http->fetch(
            HttpRequest::withJson("POST", path + QStringLiteral("/modify"), markRead, headers(*access))));
        const HttpQuery full{{QStringLiteral("format"), QStringLiteral("full")}};
        const QJsonObject reply =
            google::objectOf(co_await m_http->fetch(HttpRequest::to("GET", path, full, headers(*access))));
        // No look at the labels is needed: this point is reached after UNREAD was removed.
        co_return R::ok(messageOf(id, reply, false));
    } catch (...) {
        const QString text = google::failureText();
        gmailBackendLog.error(QStringLiteral("readMessage failed"), text);
        co_return R::err(QStringLiteral("Gmail API error: ") + text);
    }
}

// Joins the headers with CRLF as mail format requires. To and Subject are written even when empty,
// In-Reply-To just when given. Values pass through the google helpers first, since a raw line
// break in one would end its header and start another.
QByteArray RealGmailBackend::draftText(const QString &to, const QString &subject, const QString &body,
                                       const std::optional<QString> &inReplyTo) {
    QByteArray text = "To: " + google::addressHeaderText(to) + "\r\n";
    text += "Subject: " + google::headerText(subject) + "\r\n";
    if (inReplyTo) text += "In-Reply-To: " + google::headerText(*inReplyTo) + "\r\n";
    text += "Content-Type: text/plain; charset=\"UTF-8\"\r\n";
    // The empty line ends the headers; without it the body would be read as more headers.
    text += "\r\n";
    // The encoding must agree with the charset declared above.
    text += body.toUtf8();
    return text;
}

QCoro::Task<GmailBackendResult<GmailDraft>> RealGmailBackend::createDraft(QString to, QString subject, QString body,
                                                                         std::optional<QString> inReplyTo) {
    using R = GmailBackendResult<GmailDraft>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        // Gmail expects the URL alphabet, with - and _ in place of + and /, and the padding is
        // dropped. The four bytes "To: " alone would encode to VG86IA rather than VG86IA==.
        const QByteArray raw = draftText(to, subject, body, inReplyTo)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QJsonObject message{{QStringLiteral("raw"), QString::fromLatin1(raw)}};
        const QJsonDocument draft(QJsonObject{{QStringLiteral("message"), message}});
        const QJsonObject reply = google::objectOf(
            co_await m_http->fetch(
                HttpRequest::withJson("POST", QStringLiteral("/gmail/v1/users/me/drafts"), draft, headers(*access))));
        // Just the id comes from the reply; the other fields repeat the arguments, not what Gmail
        // stored.
        co_return R::ok(GmailDraft{reply.value(u"id").toString(), to, subject, body, inReplyTo});
    } catch (...) {
        const QString text = google::failureText();
        gmailBackendLog.error(QStringLiteral("createDraft failed"), text);
        co_return R::err(QStringLiteral("Gmail API error: ") + text);
    }
}

QCoro::Task<GmailBackendResult<GmailMessage>> RealGmailBackend::sendDraft(QString draftId) {
    using R = GmailBackendResult<GmailMessage>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        // Sends the id alone, as Gmail already holds the draft's text.
        const QJsonDocument send(QJsonObject{{QStringLiteral("id"), draftId}});
        const QJsonObject reply = google::objectOf(
            co_await m_http->fetch(HttpRequest::withJson("POST", QStringLiteral("/gmail/v1/users/me/drafts/send"),
                                                         send, headers(*access))));
        // Falls back in two steps: without an id the draft's id is used, and without a threadId
        // the message's id. An empty reply to draft "d1" thus gives "d1" for both.
        const QString id = reply.value(u"id").toString(draftId);
        // The recipient, subject and text are not known here, since the caller passes just an id.
        // Fixed texts and an empty recipient stand in for them, and the time is that of the local
        // clock, not Gmail's.
        co_return R::ok(GmailMessage{id, reply.value(u"threadId").toString(id), QStringLiteral("me"), QString(),
                                     QStringLiteral("(sent)"), QStringLiteral("(sent via Corvanell)"), m_clock.now(),
                                     false});
    } catch (...) {
        const QString text = google::failureText();
        gmailBackendLog.error(QStringLiteral("sendDraft failed"), text);
        // Worded differently from the other operations, so a caller can tell from the text that it
        // was the sending that failed.
        co_return R::err(QStringLiteral("Gmail send failed: ") + text);
    }
}

// A rebuild creates a new backend object. For the demo mailbox that means freshly seeded messages,
// with earlier drafts, sent mail and read marks gone, so draft ids do not carry over.
const Provider<GmailBackend> gmailBackendProvider{
    "gmailBackend", perUser, [](Ref &ref) -> std::unique_ptr<GmailBackend> {
        auto &credentials = ref.watch(oauthCredentialsProvider);
        Clock &clock = ref.read(clockProvider);
        google::rebuildOnGoogleCredentialsChange(ref, credentials, gmailBackendProvider);
        const OAuthCredentials c = credentials.credentials();
        // Guards the dereference of googleClientId below. The secret is optional, and an absent
        // one is passed on as an empty string.
        if (!c.hasGoogle()) return std::make_unique<MockGmailBackend>(clock);
        return std::make_unique<RealGmailBackend>(
            ref.read(oauthTokenServiceProvider),
            googleOAuthConfig(*c.googleClientId, c.googleClientSecret.value_or(QString())), google::makeClient(),
            clock);
    }};

} // namespace corvanell
