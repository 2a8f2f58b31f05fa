/*
 * Lists and reads Drive files either over REST or from a seeded list in memory, and a provider
 * picks between the two by whether Google credentials are present. In the REST path a call gets a
 * token, sends its request and turns the JSON reply into DriveFile values; a failure on the way is
 * logged and becomes an error result. Reading takes up to two requests, metadata first, because
 * the MIME type decides how, or whether, the text is fetched. Listings leave content unset in both
 * backends.
 */
#include "features/integrations/services/google/drive_backend.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/file_listing.h"

#include <QJsonArray>
#include <algorithm>

namespace corvanell {

namespace {

const AppLogger driveBackendLog(lcIntegrations, "RealDrive");

using namespace std::chrono_literals;

// Sent with both the listing and the metadata request. Drive returns just the fields asked for, so
// a new key read in fileOf must be added here too.
const QString kFileFields = QStringLiteral("id,name,mimeType,size,modifiedTime");

// Missing keys do not fail: strings become "", the size 0 and the modification time the given now.
DriveFile fileOf(const QJsonObject &o, const QDateTime &now) {
    DriveFile f;
    f.id = o.value(u"id").toString();
    f.name = o.value(u"name").toString();
    f.mimeType = o.value(u"mimeType").toString();
    bool ok = false;
    // Drive sends the size as a JSON string, so "153600" is parsed to 153600. A file without a
    // size gives "", the parse fails and 0 is stored.
    const qint64 size = o.value(u"size").toString().toLongLong(&ok);
    f.size = ok ? size : 0;
    const auto modified = readIsoDateTime(o.value(u"modifiedTime").toString());
    f.modifiedTime = modified ? *modified : now;
    return f;
}

} // namespace

QString DriveFile::toListLine() const {
    return fileListLine(id, name, fileSizeText(size) + QStringLiteral(", ") + mimeType);
}

// ---- demo twin ----

MockDriveBackend::MockDriveBackend(Clock &clock) : m_clock(clock) {
    const auto day = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); };
    // The initialisers are positional and follow the member order of DriveFile. The last one is
    // the content; std::nullopt there is what makes readFile refuse the photo as binary, whatever
    // its MIME type.
    m_files = {
        {QStringLiteral("file_q4_deck"), QStringLiteral("Q4 Launch Deck.pptx"),
         QStringLiteral("application/vnd.ms-powerpoint"), 2457600, day(2026, 4, 10),
         QStringLiteral("Slide 1: Q4 Launch Plan\nSlide 2: Timeline\nSlide 3: Marketing Budget\nSlide 4: Go/No-Go "
                        "Criteria")},
        {QStringLiteral("file_budget"), QStringLiteral("Budget 2026.xlsx"), QStringLiteral("application/vnd.ms-excel"),
         153600, day(2026, 3, 15),
         QStringLiteral("Monthly spend breakdown:\nJan: $12,400\nFeb: $11,800\nMar: $14,200")},
        {QStringLiteral("file_notes"), QStringLiteral("Product meeting notes.md"), QStringLiteral("text/markdown"), 4096,
         day(2026, 4, 11),
         QStringLiteral("# Product Meeting — Apr 11\n\n- Agent memory tools shipped\n- Next: calendar integration\n- "
                        "Decision: defer browser automation to Path 5")},
        {QStringLiteral("file_photo"), QStringLiteral("team_offsite.jpg"), QStringLiteral("image/jpeg"), 3145728,
         day(2026, 2, 20), std::nullopt},
    };
}

QCoro::Task<DriveBackendResult<QList<DriveFile>>> MockDriveBackend::listFiles(int limit,
                                                                             std::optional<QString> search) {
    co_await m_clock.sleep(120ms);
    QList<DriveFile> out;
    for (const auto &f : m_files) {
        // An empty search counts as no search. Both sides are lowercased, so "BUDGET" finds
        // "Budget 2026.xlsx".
        if (search && !search->isEmpty() && !f.name.toLower().contains(search->toLower())) continue;
        DriveFile listed = f;
        // Clears the text on the copy, leaving m_files intact for readFile.
        listed.content.reset();
        out.append(listed);
    }
    // Newest first: the seeded files come out as notes (Apr 11), deck (Apr 10), budget (Mar 15),
    // photo (Feb 20). A limit of 2 then keeps notes and deck.
    std::stable_sort(out.begin(), out.end(),
                     [](const DriveFile &a, const DriveFile &b) { return a.modifiedTime > b.modifiedTime; });
    // QList::mid treats a negative length as "to the end", so without the clamp a limit of -1
    // would return the whole list instead of none.
    co_return DriveBackendResult<QList<DriveFile>>::ok(out.mid(0, std::max(limit, 0)));
}

QCoro::Task<DriveBackendResult<DriveFile>> MockDriveBackend::readFile(QString id) {
    using R = DriveBackendResult<DriveFile>;
    co_await m_clock.sleep(80ms);
    const auto it = std::find_if(m_files.cbegin(), m_files.cend(), [&](const DriveFile &f) { return f.id == id; });
    if (it == m_files.cend())
        co_return R::err(QStringLiteral("No file with id \"") + id + QStringLiteral("\". Call drive_list_files first."));
    if (!it->content) {
        co_return R::err(QStringLiteral("File \"") + it->name + QStringLiteral("\" is a binary (") + it->mimeType +
                         QStringLiteral(") and cannot be read as text."));
    }
    co_return R::ok(*it);
}

// ---- real backend ----

RealDriveBackend::RealDriveBackend(OAuthTokenService &tokens, OAuthProviderConfig config,
                                   std::unique_ptr<HttpClient> http, Clock &clock, qint64 maxReadBytes)
    : GoogleRestBase(tokens, std::move(config), std::move(http), clock), m_maxReadBytes(maxReadBytes) {}

QString RealDriveBackend::nameQuery(const QString &text) {
    QString escaped = text;
    // Backslashes must be doubled before quotes are escaped; the other way round, the backslash
    // added for a quote would itself be doubled and the quote would end the string. "it's" becomes
    // name contains 'it\'s'.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return QStringLiteral("name contains '") + escaped + u'\'';
}

QCoro::Task<DriveBackendResult<QList<DriveFile>>> RealDriveBackend::listFiles(int limit,
                                                                             std::optional<QString> search) {
    using R = DriveBackendResult<QList<DriveFile>>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        HttpQuery query{{QStringLiteral("pageSize"), QString::number(limit)},
                        {QStringLiteral("fields"), QStringLiteral("files(") + kFileFields + u')'}};
        if (search && !search->isEmpty()) query.append({QStringLiteral("q"), nameQuery(*search)});
        const QJsonObject reply =
            google::objectOf(co_await m_http->fetch(
                HttpRequest::to("GET", QStringLiteral("/drive/v3/files"), query, headers(*access))));
        QList<DriveFile> out;
        // Read once, so that files without a usable date in one listing share the same fallback
        // time.
        const QDateTime now = m_clock.now();
        for (const auto &v : reply.value(u"files").toArray()) out.append(fileOf(v.toObject(), now));
        co_return R::ok(out);
    } catch (...) {
        const QString text = google::failureText();
        driveBackendLog.error(QStringLiteral("listFiles failed"), text);
        co_return R::err(QStringLiteral("Drive API error: ") + text);
    }
}

QCoro::Task<DriveBackendResult<DriveFile>> RealDriveBackend::readFile(QString id) {
    using R = DriveBackendResult<DriveFile>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        // The id becomes one part of the URL path, so it goes through google::segment rather than
        // being joined as it is.
        const QString path = QStringLiteral("/drive/v3/files/") + google::segment(id);
        const HttpQuery fields{{QStringLiteral("fields"), kFileFields}};
        const QJsonObject meta =
            google::objectOf(co_await m_http->fetch(HttpRequest::to("GET", path, fields, headers(*access))));
        DriveFile file = fileOf(meta, m_clock.now());
        // Keeps the id the caller asked with, even if the reply has none.
        file.id = id;
        // Built ahead because two places need it: the check on the reported size and the failure
        // of a download that passes the limit.
        const QString tooLarge = QStringLiteral("Drive API error: File \"") + file.name +
                                 QStringLiteral("\" is larger than ") + fileSizeText(m_maxReadBytes) +
                                 QStringLiteral(" and too large to read as text.");

        HttpRequest content;
        content.path = path;
        content.headers = headers(*access);
        // Caps the body itself. This also covers files whose reported size is 0 because Drive gave
        // none, which pass the size check below.
        content.maxResponseBytes = m_maxReadBytes;
        // Google's own document types have no stored bytes to download, so they are exported as
        // plain text.
        if (file.mimeType.startsWith(u"application/vnd.google-apps.")) {
            content.path += QStringLiteral("/export");
            content.query = {{QStringLiteral("mimeType"), QStringLiteral("text/plain")}};
        } else if (file.mimeType.startsWith(u"text/") || file.mimeType.contains(u"json") ||
                   file.mimeType.contains(u"xml")) {
            // Refuses before downloading. With the default limit of 2097152 bytes, a file of
            // exactly that size goes on and one byte more is turned down.
            if (file.size > m_maxReadBytes) co_return R::err(tooLarge);
            content.query = {{QStringLiteral("alt"), QStringLiteral("media")}};
        } else {
            // Other types succeed with metadata alone, so callers must check content before using
            // it. The demo backend answers such a read with an error instead.
            co_return R::ok(file);
        }
        // Kept as an outcome instead of going through objectOf: the body is plain text, not JSON,
        // and the over-limit case needs its own message.
        const HttpOutcomeOf reply = co_await m_http->fetch(content);
        if (!reply) {
            const HttpError &e = reply.failure();
            const bool overLimit = e.kind() == HttpError::Kind::tooLarge;
            driveBackendLog.error(QStringLiteral("readFile failed"), overLimit ? e.message() : google::failureText(e));
            co_return R::err(overLimit ? tooLarge : QStringLiteral("Drive API error: ") + google::failureText(e));
        }
        file.content = QString::fromUtf8(reply->body);
        co_return R::ok(file);
    } catch (...) {
        const QString text = google::failureText();
        driveBackendLog.error(QStringLiteral("readFile failed"), text);
        co_return R::err(QStringLiteral("Drive API error: ") + text);
    }
}

// Watches the credentials but merely reads the clock. The lambda can name driveBackendProvider
// itself, as the rebuild hook needs, because it has static storage and needs no capture.
const Provider<DriveBackend> driveBackendProvider{
    "driveBackend", perUser, [](Ref &ref) -> std::unique_ptr<DriveBackend> {
        auto &credentials = ref.watch(oauthCredentialsProvider);
        Clock &clock = ref.read(clockProvider);
        google::rebuildOnGoogleCredentialsChange(ref, credentials, driveBackendProvider);
        const OAuthCredentials c = credentials.credentials();
        // Must come before the dereference of googleClientId below, which relies on the client id
        // being set.
        if (!c.hasGoogle()) return std::make_unique<MockDriveBackend>(clock);
        return std::make_unique<RealDriveBackend>(
            ref.read(oauthTokenServiceProvider),
            googleOAuthConfig(*c.googleClientId, c.googleClientSecret.value_or(QString())), google::makeClient(),
            clock);
    }};

} // namespace corvanell
